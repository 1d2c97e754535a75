#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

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

TEST(TMemoryStream, ReadsWritesAndSeeksLittleEndian) {
    TMemoryStream s;
    s.WriteDWord(0x11223344u);
    s.WriteWord(0xABCD);
    s.SetPosition(8); // past the end: the gap reads as zeros
    s.WriteByte(7);
    EXPECT_EQ(s.Size(), 9);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadDWord(), 0x11223344u);
    EXPECT_EQ(s.ReadWord(), 0xABCD);
    EXPECT_EQ(s.ReadWord(), 0);
    EXPECT_EQ(s.ReadByte(), 7);
    EXPECT_THROW(s.ReadByte(), EReadError);
    EXPECT_EQ(s.Memory()[0], 0x44);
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
