#pragma once
// Byte streams of the picture model. Reads and writes report the count they
// moved; ReadBuffer and WriteBuffer raise EReadError or EWriteError on a short
// transfer. Every file the program writes goes through AtomicSave.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace corvelane {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Returns the new position; raises EStreamError when the stream cannot seek there.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t size);

    void ReadBuffer(void* buffer, std::size_t count);
    void WriteBuffer(const void* buffer, std::size_t count);

    // Little-endian writes for the file formats.
    void WriteByte(std::uint8_t v) { WriteBuffer(&v, 1); }
    void WriteWord(std::uint16_t v);
    void WriteDWord(std::uint32_t v);

    std::string ClassName() const override { return "TStream"; }
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t size) override;
    const std::uint8_t* Memory() const { return data_.data(); }
    std::uint8_t* Memory() { return data_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return data_; }
    void LoadFromFile(const std::string& fileName);
    void LoadFromStream(TStream& source);
    std::string ClassName() const override { return "TMemoryStream"; }

private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// A file opened for reading (fmOpenRead) or for reading and writing an
// existing file. New files are written through AtomicSave, never here. Only
// a regular file opens (msg::NotARegularFileToOpen otherwise), and opening
// never waits, not even on a FIFO.
class TFileStream : public TStream {
public:
    enum Mode { fmOpenRead, fmOpenReadWrite };
    // Raises EFOpenError ("Impossible d'ouvrir le fichier %s").
    TFileStream(const std::string& fileName, Mode mode = fmOpenRead);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::string ClassName() const override { return "TFileStream"; }

private:
    int fd_ = -1;
};

// Writes a file so that an existing one is never destroyed: the data goes to a
// temporary file in the target's folder, which is flushed and renamed over the
// target only when writer returned normally. On any failure (the writer raised,
// a write or flush failed) the temporary file is removed, the target is left
// as it was and the exception passes on; EFCreateError
// ("Impossible de créer le fichier %s") when the temporary file cannot be made.
// Symbolic links are followed: the file a link names is written (a dangling
// link creates it) and the link stays. Only a regular file is replaced: a
// device, FIFO, socket or folder under the name is refused with EFCreateError
// (msg::NotARegularFileToReplace) and left alone. A replaced file keeps its
// permission bits; a new one gets 0666 less the umask. The temporary's name
// (".NAME.XXXXXX") is shortened to fit the folder's longest name, and a
// SIGINT, SIGTERM or SIGHUP that ends the program during the save removes it
// first.
// A failure of the system's file calls carries their error number
// (Exception::SystemError).
void AtomicSave(const std::string& fileName, const std::function<void(TStream&)>& writer);

// The stream AtomicSave hands to the writer; a test hook lets the writes fail
// after a given number of bytes, as a full disk would.
struct AtomicSaveHooks {
    // Total bytes after which every further write is short; negative: never.
    std::int64_t failAfterBytes = -1;
    // The system error the short writes report (ENOSPC: the disk is full).
    int failError = 28;
};
void SetAtomicSaveHooksForTesting(const AtomicSaveHooks& hooks);

} // namespace corvelane
