#include "platform/whole_file.h"
#include "support/sandbox.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace quillex {
namespace {

unsigned modeOf(const std::filesystem::path& file)
{
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(AtomicFile, ReplacesContentKeepingOrSettingTheMode)
{
    test::TempDir dir;
    const auto file = dir / "account.xml";
    test::writeFile(file, "old");
    ::chmod(file.c_str(), 0640);
    EXPECT_EQ(writeFileAtomically(file, std::string("new\0bytes", 9)), "");
    EXPECT_EQ(test::readFile(file), std::string("new\0bytes", 9));
    EXPECT_EQ(modeOf(file), 0640u) << "a replaced file keeps its permissions";

    EXPECT_EQ(writeFileAtomically(dir / "export.reg", "x", 0600), "");
    EXPECT_EQ(modeOf(dir / "export.reg"), 0600u);
    EXPECT_EQ(writeFileAtomically(dir / "fresh", ""), "");
    EXPECT_EQ(modeOf(dir / "fresh"), 0644u);
    EXPECT_EQ(test::readFile(dir / "fresh"), "");
}

TEST(AtomicFile, FailureNamesTheCauseAndLeavesNothingBehind)
{
    test::TempDir dir;
    EXPECT_EQ(writeFileAtomically(dir / "missing" / "file", "x"), "No such file or directory");
    // A folder in the way of the rename: the old entry stays, no temporary file remains.
    std::filesystem::create_directory(dir / "taken");
    EXPECT_NE(writeFileAtomically(dir / "taken", "x"), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// A damaged or foreign file of any size must not fill memory: past the limit
// the read fails with EFBIG and hands out nothing. Sparse files cost no disk.
TEST(WholeFile, FilePastTheLimitIsRefusedAndOneAtItIsRead)
{
    test::TempDir dir;
    const auto sized = [&](const char* name, std::uintmax_t size) {
        test::writeFile(dir / name, "");
        std::filesystem::resize_file(dir / name, size);
        return dir / name;
    };
    std::string content = "kept?";
    EXPECT_EQ(readWholeFile(sized("huge", std::uintmax_t(64) << 30), content), EFBIG);
    EXPECT_EQ(readWholeFile(sized("over", kWholeFileLimit + 1), content), EFBIG);
    EXPECT_FALSE(readWholeFile(dir / "over").has_value());

    content.clear();
    EXPECT_EQ(readWholeFile(sized("at", kWholeFileLimit), content), 0);
    EXPECT_EQ(content.size(), kWholeFileLimit);
}

} // namespace
} // namespace quillex
