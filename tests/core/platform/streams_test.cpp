#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

class AtomicSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("corvelane-save-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        SetAtomicSaveHooksForTesting(AtomicSaveHooks{});
        fs::remove_all(dir_);
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
    static void WriteText(TStream& out, const std::string& s) { out.WriteBuffer(s.data(), s.size()); }
    int FileCount() const { return static_cast<int>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(AtomicSaveTest, ReplacesTheFileAndKeepsItsPermissions) {
    const fs::path target = dir_ / "picture.bmp";
    Write(target, "old contents");
    ::chmod(target.c_str(), 0640);
    AtomicSave(target, [](TStream& out) {
        WriteText(out, "new contents, somewhat longer");
        out.SetPosition(0);
        WriteText(out, "NEW"); // writers patch headers after the fact
    });
    EXPECT_EQ(Read(target), "NEW contents, somewhat longer");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FileCount(), 1);
}

TEST_F(AtomicSaveTest, AFailedSaveLeavesTheOldFileAndNoTemporary) {
    const fs::path target = dir_ / "picture.bmp";
    Write(target, "old contents");
    // A disk that fills after 100 000 bytes, and a writer that raises midway.
    SetAtomicSaveHooksForTesting(AtomicSaveHooks{100000});
    const std::string big(300000, 'x');
    EXPECT_THROW(AtomicSave(target, [&](TStream& out) { WriteText(out, big); }), EWriteError);
    SetAtomicSaveHooksForTesting(AtomicSaveHooks{});
    EXPECT_THROW(AtomicSave(target,
                            [](TStream& out) {
                                WriteText(out, "partial");
                                throw EInvalidGraphic("writer failed");
                            }),
                 EInvalidGraphic);
    EXPECT_EQ(Read(target), "old contents");
    EXPECT_EQ(FileCount(), 1);
}

TEST_F(AtomicSaveTest, ShortWritesInTheBufferAreCaughtAtTheEnd) {
    // Fewer bytes than the stream's buffer: the failure shows when the last block is written.
    const fs::path target = dir_ / "new.pcx";
    SetAtomicSaveHooksForTesting(AtomicSaveHooks{10});
    EXPECT_THROW(AtomicSave(target, [](TStream& out) { WriteText(out, "more than ten bytes"); }),
                 EWriteError);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(FileCount(), 0);
}

TEST_F(AtomicSaveTest, APathBelowARegularFileCannotBeCreated) {
    Write(dir_ / "plain", "a file, not a folder");
    const std::string target = (dir_ / "plain" / "picture.bmp").string();
    try {
        AtomicSave(target, [](TStream& out) { WriteText(out, "x"); });
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Impossible de créer le fichier " + target);
    }
}

// Only regular files are replaced: a link is followed to what it names, and
// a device, FIFO or folder there is refused and left as it was.
TEST_F(AtomicSaveTest, OnlyARegularFileIsReplacedAndLinksAreFollowed) {
    const fs::path fifo = dir_ / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(dir_ / "folder.bmp");
    fs::create_symlink(fifo, dir_ / "to-pipe.bmp");
    for (const char* name : {"pipe.bmp", "folder.bmp", "to-pipe.bmp"}) {
        const std::string target = (dir_ / name).string();
        try {
            AtomicSave(target, [](TStream& out) { WriteText(out, "picture"); });
            ADD_FAILURE() << name;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Impossible de créer le fichier " + target +
                                       " : un élément qui n'est pas un fichier ordinaire porte ce nom");
        }
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.bmp"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "to-pipe.bmp"));
    EXPECT_EQ(FileCount(), 3);

    // A dangling link creates the file it names, in that file's folder; a
    // link to a regular file replaces that file; both links stay.
    fs::create_directory(dir_ / "sub");
    fs::create_symlink("sub/new.bmp", dir_ / "dangling.bmp");
    AtomicSave(dir_ / "dangling.bmp", [](TStream& out) { WriteText(out, "made"); });
    EXPECT_EQ(Read(dir_ / "sub" / "new.bmp"), "made");
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.bmp"));
    AtomicSave(dir_ / "dangling.bmp", [](TStream& out) { WriteText(out, "again"); });
    EXPECT_EQ(Read(dir_ / "sub" / "new.bmp"), "again");
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.bmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), {}), 1);
}

TEST_F(AtomicSaveTest, ANewFileGetsTheUsualModeLessTheUmask) {
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}, {0, 0666}}) {
        const mode_t previous = ::umask(mask);
        const fs::path target = dir_ / ("mode" + std::to_string(mask) + ".png");
        AtomicSave(target, [](TStream& out) { WriteText(out, "x"); });
        ::umask(previous);
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mask;
    }
}

// Any legal name can be written: the temporary's name is cut to fit.
TEST_F(AtomicSaveTest, TheLongestLegalNameIsWritten) {
    for (const std::size_t length : {std::size_t(248), std::size_t(255)}) {
        std::string name(length - 4, 'n');
        name.replace(length - 10, 2, "é"); // a cut must not split it
        name += ".bmp";
        AtomicSave(dir_ / name, [](TStream& out) { WriteText(out, "long"); });
        EXPECT_EQ(Read(dir_ / name), "long");
    }
    EXPECT_EQ(FileCount(), 2);
}

// SIGINT, SIGTERM or SIGHUP in the middle of a save: the temporary is
// removed and the program still ends by the signal.
TEST_F(AtomicSaveTest, ATerminatingSignalRemovesTheTemporary) {
    const fs::path target = dir_ / "picture.tif";
    Write(target, "old contents");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct sigaction current {};
            ::sigaction(signal, nullptr, &current);
            if (current.sa_handler == SIG_IGN) ::signal(signal, SIG_DFL); // run under nohup
            AtomicSave(target, [signal](TStream& out) {
                WriteText(out, std::string(200000, 'x'));
                ::raise(signal);
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
        EXPECT_EQ(Read(target), "old contents");
        EXPECT_EQ(FileCount(), 1) << signal;
    }
}

// However many saves are under way at once, a terminating signal removes
// every temporary: 100 saves wait inside their writers when it comes.
TEST_F(AtomicSaveTest, ATerminatingSignalRemovesEveryTemporaryOfManySaves) {
    constexpr int kSaves = 100;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction current {};
        ::sigaction(SIGTERM, nullptr, &current);
        if (current.sa_handler == SIG_IGN) ::signal(SIGTERM, SIG_DFL);
        std::atomic<int> writing{0};
        std::vector<std::thread> saves;
        for (int i = 0; i < kSaves; ++i)
            saves.emplace_back([&, i] {
                AtomicSave(dir_ / ("picture" + std::to_string(i) + ".png"), [&](TStream& out) {
                    WriteText(out, "part");
                    writing.fetch_add(1);
                    for (;;)
                        ::pause();
                });
            });
        while (writing.load() < kSaves)
            std::this_thread::yield();
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(FileCount(), 0);
}

TEST(TMemoryStream, ReadsWritesAndSeeksLittleEndian) {
    TMemoryStream s;
    s.WriteDWord(0x11223344u);
    s.WriteWord(0xABCD);
    s.SetPosition(8); // past the end: the gap reads as zeros
    s.WriteByte(7);
    EXPECT_EQ(s.Size(), 9);
    s.SetPosition(0);
    // The next n bytes as a little-endian number.
    const auto read = [&s](std::size_t n) {
        std::uint8_t b[4] = {};
        s.ReadBuffer(b, n);
        return std::uint32_t(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24));
    };
    EXPECT_EQ(read(4), 0x11223344u);
    EXPECT_EQ(read(2), 0xABCDu);
    EXPECT_EQ(read(2), 0u);
    EXPECT_EQ(read(1), 7u);
    EXPECT_THROW(read(1), EReadError);
    EXPECT_EQ(s.Memory()[0], 0x44);
}

// Opening a FIFO would wait for a writer; a folder or a device is no picture file.
TEST(TFileStream, AnythingButARegularFileIsRefusedAtOnce) {
    const fs::path fifo = fs::temp_directory_path() / ("corvelane-fifo-" + std::to_string(::getpid()));
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo.string(), fs::temp_directory_path().string(), std::string("/dev/zero")}) {
        try {
            TFileStream f(name);
            ADD_FAILURE() << name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "Impossible d'ouvrir le fichier " + name + " : ce n'est pas un fichier ordinaire");
        }
    }
    fs::remove(fifo);
}

TEST(TFileStream, AMissingFileRaisesTheOpenError) {
    try {
        TFileStream f("/nonexistent/corvelane.jpg");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Impossible d'ouvrir le fichier /nonexistent/corvelane.jpg");
    }
}

} // namespace
} // namespace corvelane
