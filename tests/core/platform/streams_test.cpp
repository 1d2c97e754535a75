#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <csignal>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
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
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

TEST_F(AtomicSaveTest, ReplacesTheFileAndKeepsItsPermissions) {
    const fs::path target = dir_ / "picture.bmp";
    Write(target, "old contents");
    ::chmod(target.c_str(), 0640);
    AtomicSave(target, [](TStream& out) {
        WriteText(out, "new contents, somewhat longer");
        // The writer may seek: 3 bytes are rewritten at the start, and the length stays that of
        // the first write.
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
    // The limit is lifted so that the second failure comes from the writer alone; its own
    // exception type must reach the caller.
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
    // The text has 19 bytes against a limit of 10. No target existed before, so nothing at all may
    // remain.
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
    // The third name is a link to the FIFO: it is judged by what it points to, while the message
    // names the path the caller gave.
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
    // The FIFO, the folder and the link, so no temporary was left.
    EXPECT_EQ(FileCount(), 3);

    // A dangling link creates the file it names, in that file's folder; a
    // link to a regular file replaces that file; both links stay.
    fs::create_directory(dir_ / "sub");
    // A relative link is resolved from the folder that holds it, here dir_, and not from the
    // working directory.
    fs::create_symlink("sub/new.bmp", dir_ / "dangling.bmp");
    AtomicSave(dir_ / "dangling.bmp", [](TStream& out) { WriteText(out, "made"); });
    EXPECT_EQ(Read(dir_ / "sub" / "new.bmp"), "made");
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.bmp"));
    // The same link now leads to an existing regular file, so this save replaces where the first
    // one created.
    AtomicSave(dir_ / "dangling.bmp", [](TStream& out) { WriteText(out, "again"); });
    EXPECT_EQ(Read(dir_ / "sub" / "new.bmp"), "again");
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.bmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), {}), 1);
}

TEST_F(AtomicSaveTest, ANewFileGetsTheUsualModeLessTheUmask) {
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}, {0, 0666}}) {
        // The umask belongs to the whole process and is put back before anything is checked. With
        // 027 the usual 0666 becomes 0640.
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
        // The é takes two bytes in UTF-8 and replaces two letters, so the length stays: for 255
        // that is 251 bytes and then ".bmp". A temporary name made by adding to this one would
        // pass the usual limit of 255 bytes.
        name.replace(length - 10, 2, "é"); // a cut must not split it
        name += ".bmp";
        AtomicSave(dir_ / name, [](TStream& out) { WriteText(out, "long"); });
        EXPECT_EQ(Read(dir_ / name), "long");
    }
    EXPECT_EQ(FileCount(), 2);
}

// SIGINT, SIGTERM or SIGHUP in the middle of a save: the temporary is
// removed and the program still ends by the signal. The named temporary of
// file systems without unnamed ones is there until the signal comes.
TEST_F(AtomicSaveTest, ATerminatingSignalRemovesTheTemporary) {
    const fs::path target = dir_ / "picture.tif";
    Write(target, "old contents");
    for (const bool named : {false, true})
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                struct sigaction current {};
                ::sigaction(signal, nullptr, &current);
                if (current.sa_handler == SIG_IGN) ::signal(signal, SIG_DFL); // run under nohup
                SetAtomicSaveHooksForTesting(AtomicSaveHooks{.namedTemporaryOnly = named});
                AtomicSave(target, [&](TStream& out) {
                    WriteText(out, std::string(200000, 'x'));
                    if (FileCount() != (named ? 2 : 1)) ::_exit(3);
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
    for (const bool named : {false, true}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct sigaction current {};
            ::sigaction(SIGTERM, nullptr, &current);
            if (current.sa_handler == SIG_IGN) ::signal(SIGTERM, SIG_DFL);
            SetAtomicSaveHooksForTesting(AtomicSaveHooks{.namedTemporaryOnly = named});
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
            if (FileCount() != (named ? kSaves : 0)) ::_exit(3);
            ::raise(SIGTERM);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(FileCount(), 0);
    }
}

// Whether this folder's file system makes unnamed temporary files.
bool HasUnnamedTemporaries(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// SIGKILL cannot be caught: a save killed at each of its steps leaves the
// old file and no temporary. Between the link and the rename the whole new
// file has a hidden name for an instant; a kill there leaves it, and the
// next save of the same target takes it away.
TEST_F(AtomicSaveTest, ASaveKilledAtAnyStepLeavesNoTemporary) {
    if (!HasUnnamedTemporaries(dir_)) GTEST_SKIP() << "no O_TMPFILE on " << dir_;
    struct KillCase {
        const char* when;
        bool replacing;
        std::optional<TSaveStep> step; // none: inside the writer
    };
    const std::string data(300000, 'x');
    for (const KillCase& c : {KillCase{"during the write", true, std::nullopt},
                              KillCase{"during the write of a new file", false, std::nullopt},
                              KillCase{"before the link", true, TSaveStep::BeforeLink},
                              KillCase{"before the link of a new file", false, TSaveStep::BeforeLink},
                              KillCase{"between link and rename", true, TSaveStep::BeforeRename}}) {
        SCOPED_TRACE(c.when);
        const fs::path target = dir_ / "picture.png";
        fs::remove(target);
        if (c.replacing) Write(target, "old contents");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AtomicSaveHooks hooks;
            hooks.atStep = [&](TSaveStep step) {
                if (step == c.step) ::raise(SIGKILL);
            };
            SetAtomicSaveHooksForTesting(hooks);
            AtomicSave(target, [&](TStream& out) {
                WriteText(out, data);
                if (!c.step) ::raise(SIGKILL);
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        if (c.replacing) {
            EXPECT_EQ(Read(target), "old contents");
        }
        const std::vector<std::string> left = Names(dir_);
        if (c.step != TSaveStep::BeforeRename) {
            EXPECT_EQ(left, c.replacing ? std::vector<std::string>{"picture.png"} : std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0], ".picture.png.new-00");
        EXPECT_EQ(Read(dir_ / left[0]), data);
        AtomicSave(target, [](TStream& out) { WriteText(out, "again"); });
        EXPECT_EQ(Names(dir_), std::vector<std::string>{"picture.png"});
        EXPECT_EQ(Read(target), "again");
    }
}

// A live save's linked temporary is never taken for a leftover: a second
// save of the same target meanwhile links beside it under another name.
TEST_F(AtomicSaveTest, TwoSavesOfOneTargetAtOnceBothComplete) {
    if (!HasUnnamedTemporaries(dir_)) GTEST_SKIP() << "no O_TMPFILE on " << dir_;
    const fs::path target = dir_ / "picture.png";
    Write(target, "old contents");
    bool inner = false;
    AtomicSaveHooks hooks;
    hooks.atStep = [&](TSaveStep step) {
        if (step != TSaveStep::BeforeRename || inner) return;
        inner = true;
        EXPECT_EQ(Names(dir_), (std::vector<std::string>{".picture.png.new-00", "picture.png"}));
        AtomicSave(target, [](TStream& out) { WriteText(out, "second"); });
        EXPECT_EQ(Read(target), "second");
    };
    SetAtomicSaveHooksForTesting(hooks);
    AtomicSave(target, [](TStream& out) { WriteText(out, "first"); });
    EXPECT_TRUE(inner);
    EXPECT_EQ(Read(target), "first");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"picture.png"});
}

// The folder is held from the start: renamed while the data is written, it
// still receives the file, and nothing is left behind, whichever the
// temporary.
TEST_F(AtomicSaveTest, AFolderRenamedDuringTheWriteGetsTheFileAndNoJunk) {
    for (const bool named : {false, true})
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + (replacing ? ", replacing" : ", new"));
            fs::remove_all(dir_);
            fs::create_directories(dir_ / "photos");
            if (replacing) Write(dir_ / "photos" / "picture.png", "old contents");
            SetAtomicSaveHooksForTesting(AtomicSaveHooks{.namedTemporaryOnly = named});
            AtomicSave(dir_ / "photos" / "picture.png", [&](TStream& out) {
                WriteText(out, "new ");
                fs::rename(dir_ / "photos", dir_ / "renamed");
                WriteText(out, "contents");
            });
            EXPECT_EQ(Names(dir_), std::vector<std::string>{"renamed"});
            EXPECT_EQ(Names(dir_ / "renamed"), std::vector<std::string>{"picture.png"});
            EXPECT_EQ(Read(dir_ / "renamed" / "picture.png"), "new contents");
        }
}

// Tests about other users' files need root to make them; "a user who is not
// root" is a forked child that gives up root for the unprivileged id.
constexpr uid_t kOtherUser = 65534;

#define REQUIRE_ROOT()                                                                                       \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make other users' files"

// Runs body in a forked child as kOtherUser; its exit code, or 128 + the
// signal that ended it.
int AsOtherUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The kernel's protected-symlinks rule, whatever the system's setting: in a
// sticky folder anyone may write (/tmp), a link is followed only when it
// belongs to the caller or to the folder's owner. Otherwise another user
// could point root's output at a file only root may write. A loop of links
// is refused with its reason too.
TEST_F(AtomicSaveTest, ALinkThatCannotBeFollowedIsRefusedWithItsReason) {
    REQUIRE_ROOT();
    fs::create_directories(dir_ / "private");
    Write(dir_ / "private" / "secret", "root only");
    ::chmod((dir_ / "private" / "secret").c_str(), 0600);
    for (const char* shared : {"shared", "theirs"}) {
        fs::create_directory(dir_ / shared);
        ::chmod((dir_ / shared).c_str(), 01777);
    }
    ASSERT_EQ(::chown((dir_ / "theirs").c_str(), kOtherUser, kOtherUser), 0);
    const auto link = [&](const std::string& text, const std::string& name, uid_t owner) {
        fs::create_symlink(text, dir_ / name);
        ASSERT_EQ(::lchown((dir_ / name).c_str(), owner, owner), 0);
    };
    link("../private/secret", "shared/out.png", kOtherUser);
    link("../private", "shared/folder", kOtherUser);
    link("loop2.png", "shared/loop.png", 0);
    link("loop.png", "shared/loop2.png", 0);
    link("../private/mine.png", "shared/mine.png", 0);
    link("../private/theirs.png", "theirs/theirs.png", kOtherUser);
    struct LinkCase {
        const char* path;
        std::optional<TMessageCode> refusal;
        const char* reason;
    };
    const std::string foreign = "le chemin passe par le lien symbolique d'un autre utilisateur dans un dossier "
                                "partagé, que le programme ne suit pas";
    for (const LinkCase& c :
         {LinkCase{"shared/out.png", TMessageCode::ForeignLinkInSharedFolder, foreign.c_str()},
          LinkCase{"shared/folder/secret", TMessageCode::ForeignLinkInSharedFolder, foreign.c_str()},
          LinkCase{"shared/loop.png", TMessageCode::TooManyLinkLevels, "trop de niveaux de liens symboliques"},
          // The caller's own link, and one of the folder's owner, are followed.
          LinkCase{"shared/mine.png", std::nullopt, ""}, LinkCase{"theirs/theirs.png", std::nullopt, ""}}) {
        SCOPED_TRACE(c.path);
        const std::string target = (dir_ / c.path).string();
        try {
            AtomicSave(target, [](TStream& out) { WriteText(out, "picture"); });
            EXPECT_FALSE(c.refusal);
        } catch (const EFCreateError& e) {
            ASSERT_TRUE(c.refusal) << e.Message();
            EXPECT_EQ(e.Code(), *c.refusal);
            EXPECT_EQ(e.Message(), "Impossible de créer le fichier " + target + " : " + c.reason);
            EXPECT_EQ(FrenchReason(e.Code(), e.Message(), e.Arguments()), c.reason);
        }
    }
    EXPECT_EQ(Read(dir_ / "private" / "secret"), "root only");
    EXPECT_EQ(Read(dir_ / "private" / "mine.png"), "picture");
    EXPECT_EQ(Read(dir_ / "private" / "theirs.png"), "picture");
    EXPECT_EQ(Names(dir_ / "private"), (std::vector<std::string>{"mine.png", "secret", "theirs.png"}));
    EXPECT_EQ(Names(dir_ / "shared"),
              (std::vector<std::string>{"folder", "loop.png", "loop2.png", "mine.png", "out.png"}));
    EXPECT_TRUE(fs::is_symlink(dir_ / "shared" / "out.png"));
}

// A replaced file keeps its owner, group and mode where the process may give
// them; a user who cannot keep the owner gets the file, without the setuid
// and setgid bits that were given for that owner.
TEST_F(AtomicSaveTest, AReplacedFileKeepsItsOwnerOrLosesSetuid) {
    REQUIRE_ROOT();
    ::chmod(dir_.c_str(), 0777);
    struct OwnerCase {
        const char* who;
        bool asOtherUser;
        uid_t owner;
        mode_t mode;
        uid_t ownerAfter;
        mode_t modeAfter;
    };
    for (const OwnerCase& c : {OwnerCase{"root keeps another user's setuid file", false, kOtherUser, 04755,
                                         kOtherUser, 04755},
                               OwnerCase{"root keeps a setgid file", false, kOtherUser, 02775, kOtherUser, 02775},
                               OwnerCase{"a user takes over root's world-writable setuid file", true, 0, 06777,
                                         kOtherUser, 0777}}) {
        SCOPED_TRACE(c.who);
        const fs::path target = dir_ / "tool";
        fs::remove(target);
        Write(target, "old contents");
        ASSERT_EQ(::chown(target.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        const auto save = [&] {
            AtomicSave(target, [](TStream& out) { WriteText(out, "new contents"); });
            return 0;
        };
        if (c.asOtherUser)
            ASSERT_EQ(AsOtherUser(save), 0);
        else
            save();
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(Read(target), "new contents");
        EXPECT_EQ(st.st_uid, c.ownerAfter);
        EXPECT_EQ(st.st_gid, c.ownerAfter);
        EXPECT_EQ(st.st_mode & 07777, c.modeAfter) << std::oct << st.st_mode;
        EXPECT_EQ(FileCount(), 1);
    }
}

// The file's inode flags (chattr), or false where the file system has none.
bool SetInodeFlags(const fs::path& file, int flags) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// The rename needs only the folder's permission; the file's own protection
// is kept all the same: a file the caller may not write is never replaced,
// and the reason is said.
TEST_F(AtomicSaveTest, AWriteProtectedFileIsNotReplaced) {
    REQUIRE_ROOT();
    ::chmod(dir_.c_str(), 0777);
    struct ProtectedCase {
        const char* what;
        bool asOtherUser;
        uid_t owner;
        mode_t mode;
        int flags; // inode flags (chattr +i, +a)
    };
    for (const ProtectedCase& c :
         {ProtectedCase{"mode 444, for root", false, 0, 0444, 0},
          ProtectedCase{"mode 444, for its owner", true, kOtherUser, 0444, 0},
          ProtectedCase{"another user's file", true, 0, 0644, 0},
          ProtectedCase{"immutable", false, 0, 0644, FS_IMMUTABLE_FL},
          ProtectedCase{"append-only", false, 0, 0644, FS_APPEND_FL}}) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir_ / "x.png";
        Write(target, "old contents");
        ASSERT_EQ(::chown(target.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        if (c.flags != 0 && !SetInodeFlags(target, c.flags)) {
            // Some file systems (tmpfs before 6.0, overlays) and some
            // containers (no CAP_LINUX_IMMUTABLE) give no such attribute.
            std::printf("note: %s not tested, the file system refuses the attribute\n", c.what);
            fs::remove(target);
            continue;
        }
        const auto save = [&] {
            try {
                AtomicSave(target, [](TStream& out) { WriteText(out, "new contents"); });
                return 1;
            } catch (const EFCreateError& e) {
                if (e.Code() != TMessageCode::WriteProtectedFileToReplace) return 2;
                if (e.Message() != "Impossible de remplacer le fichier " + target.string() +
                                       " : le fichier est protégé en écriture")
                    return 3;
                return FrenchReason(e.Code(), e.Message(), e.Arguments()) == "le fichier est protégé en écriture"
                           ? 0
                           : 4;
            }
        };
        EXPECT_EQ(c.asOtherUser ? AsOtherUser(save) : save(), 0);
        if (c.flags != 0) SetInodeFlags(target, 0);
        EXPECT_EQ(Read(target), "old contents");
        EXPECT_EQ(Names(dir_), std::vector<std::string>{"x.png"});
        fs::remove(target);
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
    // mkfifo fails when the name exists, so a leftover from an earlier process with the same
    // number is removed first.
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
        // A missing file gets the message without a reason after the name, unlike the refusals
        // above.
        EXPECT_EQ(e.Message(), "Impossible d'ouvrir le fichier /nonexistent/corvelane.jpg");
    }
}

} // namespace
} // namespace corvelane
