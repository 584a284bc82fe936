/* The rig printer's device: a CUPS backend that writes each job's bytes to its own file in the folder
 * its device URI names (capture:/folder). The file is named for the job's id, so names sort in the
 * order the scheduler took the jobs, and it appears under that name only once it is whole. Compiled by
 * tests/rig/start-cups.sh: a shell backend and a listener per job cost more processor time than the
 * host whose labels they take. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc == 1) {
        puts("direct capture \"Unknown\" \"Job capture (test rig)\"");
        return 0;
    }
    if (argc < 6) {
        fputs("Usage: capture job-id user title copies options [file]\n", stderr);
        return 1;
    }
    const char* uri = getenv("DEVICE_URI");
    if (!uri || strncmp(uri, "capture:", 8) != 0) {
        fputs("ERROR: no capture:/folder device URI\n", stderr);
        return 1;
    }
    const char* folder = uri + 8;
    char part[4096], whole[4096];
    snprintf(part, sizeof part, "%s/.job-%09ld", folder, atol(argv[1]));
    snprintf(whole, sizeof whole, "%s/job-%09ld", folder, atol(argv[1]));
    int in = argc > 6 ? open(argv[6], O_RDONLY) : 0;
    int out = open(part, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
        perror("ERROR: capture");
        return 1;
    }
    char buf[65536];
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, (size_t)n) != n) {
            perror("ERROR: capture");
            return 1;
        }
    if (n < 0 || close(out) != 0 || rename(part, whole) != 0) {
        perror("ERROR: capture");
        return 1;
    }
    return 0;
}
