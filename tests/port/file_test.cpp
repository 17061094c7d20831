// The file operations behind the log: the flag table, append, seek and the absent handles.
#include "port/file.h"

#include "support/temp_dir.h"
#include "support/text_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>

namespace {

// The value none stands for a descriptor whose mode cannot be read, and fills the table rows where
// the open fails.
enum class file_access { none, read, write, read_write };

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The access mode of the descriptor behind a handle.
file_access access_of(zv_file file)
{
    // A handle is the descriptor plus one, which leaves 0 free to mean no file. If fcntl fails,
    // its -1 masked with O_ACCMODE matches none of the three modes and falls to the default.
    switch (fcntl(static_cast<int>(file - 1), F_GETFL) & O_ACCMODE) {
    case O_RDONLY: return file_access::read;
    case O_WRONLY: return file_access::write;
    case O_RDWR: return file_access::read_write;
    default: return file_access::none;
    }
}

} // namespace

TEST(FileOpen, FlagTableGivesAccessAndCreation)
{
    // Rows pair the same flags with a present and a missing file where creation matters. For
    // example, 0x42 and 0x12 both give write access, but 0x42 fails on a missing file and keeps
    // existing content, while 0x12 creates the file or empties it.
    const struct {
        unsigned flags;
        bool file_exists;
        bool opens;
        file_access expected_access;
        bool emptied;
    } cases[] = {
        {0x00, true, true, file_access::read, false},
        {0x00, false, false, file_access::none, false},
        {0x41, true, true, file_access::read, false},
        {0x48, true, true, file_access::read_write, false},
        {0x44, true, true, file_access::read_write, false},
        {0x42, true, true, file_access::write, false},
        {0x42, false, false, file_access::none, false},
        {0x40, true, true, file_access::read_write, false},
        {0x12, true, true, file_access::write, true},
        {0x12, false, true, file_access::write, true},
        {0x10, true, true, file_access::read_write, true},
        {0x20, false, true, file_access::read_write, false},
        {0x20, true, true, file_access::read_write, false},
        {0x01, true, true, file_access::read, false},
        {0x01, false, false, file_access::none, false},
    };
    for (const auto &c : cases) {
        // A new folder for each row, so that whether the file exists depends on that row alone.
        temp_dir dir;
        const std::string path = dir.file("f");
        if (c.file_exists)
            write_file(path, "content");
        const zv_file file = zv_file_open(path.c_str(), c.flags);
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " existing " << c.file_exists);
        ASSERT_EQ(file != ZV_INVALID_FILE, c.opens);
        if (!c.opens) {
            // zv_file_exists() answers 0 for a file that is there and -1 for one that is not, so
            // nonzero here means absent.
            EXPECT_NE(zv_file_exists(path.c_str()), 0) << "a failed open creates nothing";
            continue;
        }
        // The mode is read from the live descriptor, so this must come before the close.
        EXPECT_EQ(access_of(file), c.expected_access);
        zv_file_close(file);
        // The file ends up empty if the open emptied it or had just created it. In the remaining
        // rows the "content" written beforehand must survive: 0x20 leaves an existing file's text
        // but makes an empty new file.
        EXPECT_EQ(read_text_file(path).empty(), c.emptied || !c.file_exists);
    }
}

TEST(FileOpen, AppendFlagMovesToTheEnd)
{
    temp_dir dir;
    const std::string path = dir.file("log");
    write_file(path, "abc");
    const zv_file file = zv_file_open(path.c_str(), 0x48);
    ASSERT_NE(file, ZV_INVALID_FILE);
    // The position is already 3, the length of "abc", before anything is written, so the two bytes
    // land after the old text.
    EXPECT_EQ(zv_file_tell(file), 3);
    EXPECT_EQ(zv_file_write(file, "de", 2), 2);
    zv_file_close(file);
    EXPECT_EQ(read_text_file(path), "abcde");
}

TEST(FileSeek, MovesFromEachOriginAndRefusesOthers)
{
    temp_dir dir;
    const std::string path = dir.file("f");
    write_file(path, "0123456789");
    const zv_file file = zv_file_open(path.c_str(), 0x40);
    ASSERT_NE(file, ZV_INVALID_FILE);
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. Seeking to 4
    // and then 2 further gives 6, and offset 0 from the end of the ten digits gives 10.
    EXPECT_EQ(zv_file_seek(file, 4, 0), 0);
    EXPECT_EQ(zv_file_seek(file, 2, 1), 0);
    EXPECT_EQ(zv_file_tell(file), 6);
    EXPECT_EQ(zv_file_seek(file, 0, 3), -1);
    EXPECT_EQ(zv_file_tell(file), 6) << "a refused seek leaves the position alone";
    EXPECT_EQ(zv_file_seek(file, 0, 2), 0);
    EXPECT_EQ(zv_file_tell(file), 10);
    zv_file_close(file);
}

TEST(FileHandles, AbsentAndInvalidHandlesDoNothing)
{
    // What counts as doing nothing differs by call: close returns 0, write reports 0 bytes, and
    // seek and the existence check return -1. Both 0 and ZV_INVALID_FILE are tried, as either can
    // stand for an absent file.
    EXPECT_EQ(zv_file_open(nullptr, 0x12), ZV_INVALID_FILE);
    EXPECT_EQ(zv_file_close(ZV_INVALID_FILE), 0);
    EXPECT_EQ(zv_file_close(0), 0);
    EXPECT_EQ(zv_file_write(0, "x", 1), 0);
    EXPECT_EQ(zv_file_write(ZV_INVALID_FILE, "x", 1), 0);
    EXPECT_EQ(zv_file_seek(0, 0, 0), -1);
    EXPECT_EQ(zv_file_exists(nullptr), -1);
    temp_dir dir;
    EXPECT_EQ(zv_file_exists(dir.file("missing").c_str()), -1);
    // An empty file still counts as existing.
    write_file(dir.file("present"), "");
    EXPECT_EQ(zv_file_exists(dir.file("present").c_str()), 0);
}
