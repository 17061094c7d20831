// How many threads this process runs now, for tests that check a thread was or was not left.
#pragma once

#include <dirent.h>

inline int process_thread_count()
{
    int count = 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}
