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
// temporary file in the target's folder, which is flushed and put in the
// target's place only when writer returned normally. On any failure (the
// writer raised, a write or flush failed) the temporary file is removed, the
// target is left as it was and the exception passes on; EFCreateError
// ("Impossible de créer le fichier %s") when the temporary file cannot be
// made or put in place.
//
// The temporary is unnamed (O_TMPFILE) where the file system allows it, so
// that a process killed in any way, SIGKILL included, leaves nothing; it is
// then linked under the target's name (a new file), or beside it and renamed
// over it (an existing one). Elsewhere it is named ".NAME.XXXXXX" (NAME
// shortened to fit the folder's longest name), and a SIGINT, SIGTERM or
// SIGHUP that ends the program during the save removes it first. The one
// named moment of an unnamed temporary, between its link as ".NAME.new-NN"
// and the rename, is covered by a lock that dies with the process: the next
// save of the same target removes what a killed one left there. The folder
// is held by a descriptor from the start, so a folder renamed during the
// write still receives the file; it is flushed after the rename.
//
// Symbolic links are followed one at a time (ResolveSaveTarget): the file a
// link names is written (a dangling link creates it) and the link stays; a
// link of another user in a sticky world-writable folder is refused
// (msg::ForeignLinkInSharedFolder), and so is a loop (msg::TooManyLinkLevels).
// Only a regular file is replaced: a device, FIFO, socket or folder under the
// name is refused (msg::NotARegularFileToReplace) and left alone. A file the
// caller may not write is never replaced, although its folder would let the
// rename through (msg::WriteProtectedFileToReplace): for a user, whatever the
// system refuses to let them write (mode, owner, access lists); for root, a
// file with no write bit for anyone; for both, the immutable and append-only
// attributes. A replaced file keeps its mode and, where the process may, its
// owner and group; its setuid and setgid bits stay only with the owner (and
// group) they were given for. Another hard link to the old file keeps the
// old contents. A new file gets 0666 less the umask.
// A failure of the system's file calls carries their error number
// (Exception::SystemError).
void AtomicSave(const std::string& fileName, const std::function<void(TStream&)>& writer);

// The steps of a save after its data is written and flushed, where a test
// may stop it.
enum class TSaveStep {
    BeforeLink,   // the unnamed temporary is whole and durable, still unnamed
    BeforeRename, // the temporary has a name beside the target
};

// The stream AtomicSave hands to the writer; a test hook lets the writes fail
// after a given number of bytes, as a full disk would.
struct AtomicSaveHooks {
    // Total bytes after which every further write is short; negative: never.
    std::int64_t failAfterBytes = -1;
    // The system error the short writes report (ENOSPC: the disk is full).
    int failError = 28;
    // Called at each step of the save.
    std::function<void(TSaveStep)> atStep = nullptr;
    // Saves as on a file system without unnamed temporary files.
    bool namedTemporaryOnly = false;
};
void SetAtomicSaveHooksForTesting(const AtomicSaveHooks& hooks);

} // namespace corvelane
