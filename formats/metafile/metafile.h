#pragma once
// TMetafile: Windows metafiles (.wmf, placeable or not) and enhanced
// metafiles (.emf). The kind is told from the content, whatever the
// extension. Loading plays the records once onto a white 24-bit bitmap of
// the picture's own size; drawing stretches that bitmap. Saving writes the
// metafile's bytes as they were read.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace corvelane {

namespace metafile_msg {
inline constexpr const char* Invalid = "Métafichier incorrect";
inline constexpr const char* TooLong = "Métafichier trop long à dessiner";
} // namespace metafile_msg

enum class TMetafileKind { None, Windows, Enhanced };

// The kind of metafile that data starts with (None when it is neither).
TMetafileKind MetafileKindOf(const std::uint8_t* data, std::size_t size);

class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;

    // The size the metafile is shown at: its own size at 96 pixels an inch
    // until SetWidth or SetHeight asks for another, which plays it again.
    int Width() const override;
    int Height() const override;
    void SetWidth(int w) override;
    void SetHeight(int h) override;
    bool Empty() const override { return data_.empty(); }
    bool Enhanced() const { return kind_ == TMetafileKind::Enhanced; }

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& r) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TMetafile>(); }
    std::string ClassName() const override { return "TMetafile"; }

    // The played picture: 24 bits, white where the metafile draws nothing.
    const TBitmap& Bitmap() const { return *bitmap_; }

protected:
    bool AssignTo(TPersistent* dest) const override;

private:
    void Play(int width, int height);
    std::vector<std::uint8_t> data_;
    TMetafileKind kind_ = TMetafileKind::None;
    std::unique_ptr<TBitmap> bitmap_;
};

// "wmf" ("Métafichiers") and "emf" ("Métafichiers évolués"), at the head of
// the registry, before the platform's icon and bitmap entries.
const TPictureFormat& WMFPictureFormat();
const TPictureFormat& EMFPictureFormat();

namespace detail {
// Where a Windows metafile's header lies, where its end-of-file record ends,
// and its largest record in 16-bit words, as found by walking the records.
struct WmfLayout {
    std::size_t header = 0;
    std::size_t end = 0;
    std::uint32_t largestRecordWords = 0;
};
// Whether a Windows metafile's 18-byte header starts at p.
bool IsWmfHeader(const std::uint8_t* p, std::size_t size);
// False when the records do not stay inside the data or do not end. visit,
// when given, sees each record before the end record: its offset, function
// and size in words (at least 3, all inside the data).
bool WalkWmfRecords(const std::uint8_t* data, std::size_t size, WmfLayout& layout,
                    const std::function<void(std::size_t at, std::uint16_t function, std::uint32_t words)>&
                        visit = nullptr);

// Plays a metafile of the given kind in corvelane-metafile-player, a
// process of its own with limits on memory (what the calling thread's
// picture budget leaves), processor time and wall-clock time, onto a white
// 24-bit bitmap of width x height, or of the metafile's own size when both
// are 0. Raises EInvalidGraphic (metafile_msg::Invalid) for a broken
// metafile, a crash or a limit of the player; EInvalidGraphic
// (metafile_msg::TooLong) for a drawing too costly for its picture's size or
// past the time limits; the picture-size guard's EOutOfMemory for a picture
// too large to hold; EOutOfMemory when the player cannot be started.
void PlayMetafile(TMetafileKind kind, const std::vector<std::uint8_t>& data, int width, int height,
                  TBitmap& bitmap);

// The player's limits. Processor seconds and wall-clock seconds grow with
// the picture: a second for each 8 megapixels above a floor.
struct TPlayerLimits {
    double processorSeconds = 0;
    double wallSeconds = 0;
};
TPlayerLimits PlayerLimitsFor(int width, int height);
// Replaces the limits for tests (nullopt-like zero values restore them).
void SetPlayerLimitsForTesting(TPlayerLimits limits);

// The player program: CORVELANE_METAFILE_PLAYER when set, else
// ../libexec/corvelane/corvelane-metafile-player from the running program's
// folder, else the program's own folder, else, for a program that runs
// from the build tree, the player built there.
std::string MetafilePlayerPath();
} // namespace detail

} // namespace corvelane
