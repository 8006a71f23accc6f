#!/usr/bin/env python3
"""What a photo costs shotname, as a ratio to the cost of starting a program at all.

    tools/benchmark.py [BUILD] [PHOTOS] [--rounds R] [--mount DIR | --bindfs]

BUILD is the Linux build folder (default build/linux), PHOTOS the number of
photos (default 1000). Needs python3 and a C compiler (cc) with a static C
library, nothing else; run it after the build, e.g. after `make test`.

Three things are timed over the same photos, interleaved round after round
(floor, single-file, batch, floor, single-file, batch, ...), and the medians
are reported:

  floor        a static C program that does nothing, started once per photo
               with the photo's path as its argument;
  single-file  `shotname PHOTO`, once per photo, over a fresh copy of the tree;
  batch        `shotname` with no arguments in a pseudo-terminal in a fresh
               copy of the tree, Enter pressed: the time from the Enter key
               until the done text appears on the terminal. The two-second
               pause comes after that text, so it is not in the figure.

Each figure is given in ms per photo (the median of the rounds) and as a
ratio to the floor (the median of the rounds' own ratios), with the goals:
batch <= 0.5x, single-file <= 1.1x, single-file peak memory <= 2 MiB. The
goals are ratios to the floor: on a machine that starts programs quickly the
same work weighs more, on a slow one less. Other work on the machine shows in
the figures; the load average is printed.

The floor and the single-file runs are started by a small C driver (built
here too) that posix_spawns and waits for one program per path and times its
own loop, so that nothing of Python's is measured. The driver also runs the
batch run, on a pseudo-terminal of its own whose other end it reads as a
terminal does, and times it from the Enter key to the done text.

On a mount (network shares, FUSE) each file-system call is a round trip, so
the cost there is reported beside the local one: with --mount DIR (an empty
folder on a mounted file system, e.g. an sshfs mount) or --bindfs (bindfs
over a scratch folder, mounted in a private mount namespace that the script
enters by running itself again under `unshare -m`, and gone with it), the
single-file runs are timed a second time in each round over a copy of the
tree on the mount, and one more run under strace counts the system calls on
the mount for one photo with a free name (every call whose path or file
descriptor lies on it; the rename lock lies outside). Needs bindfs, unshare
and strace for --bindfs; strace for the count.

Peak memory is the largest resident set (ru_maxrss from wait4) of any started
process: for single-file runs the largest one; for a batch run the batch
process and everything it started. A process started with posix_spawn
counts the driver's resident pages until its exec; the floor's figure shows
how little that is.
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

GOAL_BATCH_RATIO = 0.5
GOAL_SINGLE_RATIO = 1.1
GOAL_SINGLE_RSS_KIB = 2048
TIME_ZONE = "CST-8"  # the sample photos were taken in China's standard time
PHOTOS_PER_FOLDER = 100  # as make_sample_photos lays out its tree

NOOP_C = "int main(void) { return 0; }\n"

DRIVER_C = r"""
/* driver each PROGRAM LIST: starts PROGRAM once per path in LIST (one a line),
 *   one after another, as `PROGRAM PATH`, standard output to /dev/null, and
 *   prints: nanoseconds of the whole loop, largest ru_maxrss (KiB), count of
 *   runs that did not end with status 0.
 * driver tty PROGRAM SECONDS: starts PROGRAM in a new session on a new
 *   pseudo-terminal (its controlling terminal and standard handles), presses
 *   Enter once it waits for its key, and prints: nanoseconds from the Enter to
 *   the done text on the terminal, its exit status (255: no done text within
 *   SECONDS), and ru_maxrss (KiB) of it and all it started. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int finish(pid_t child, long* max_rss) {
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return -1;
  if (usage.ru_maxrss > *max_rss) *max_rss = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* The paths of LIST, split in place in one buffer: the driver stays small, as
 * a started process counts the driver's resident pages until its exec. */
static char** read_paths(const char* list, size_t* count) {
  const int fd = open(list, O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return NULL;
  char* text = malloc((size_t)info.st_size + 1);
  size_t size = 0;
  ssize_t n;
  while (size < (size_t)info.st_size && (n = read(fd, text + size, (size_t)info.st_size - size)) > 0) size += (size_t)n;
  close(fd);
  text[size] = 0;
  size_t lines = 0;
  for (size_t i = 0; i < size; ++i) lines += text[i] == '\n';
  char** paths = malloc((lines + 1) * sizeof *paths);
  *count = 0;
  for (char* line = text; *line != 0;) {
    char* end = strchr(line, '\n');
    if (end != NULL) *end = 0;
    paths[(*count)++] = line;
    if (end == NULL) break;
    line = end + 1;
  }
  return paths;
}

static int each(char* program, const char* list) {
  size_t count = 0;
  char** paths = read_paths(list, &count);
  if (paths == NULL) return perror(list), 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  long max_rss = 0;
  int failed = 0;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (size_t i = 0; i < count; ++i) {
    char* argv[] = {program, paths[i], NULL};
    pid_t child;
    if (posix_spawn(&child, program, &actions, NULL, argv, environ) != 0) return perror(program), 2;
    failed += finish(child, &max_rss) != 0;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%lld %ld %d\n", (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec), max_rss,
         failed);
  return 0;
}

/* The done text in GBK and in UTF-8: the program shows its texts in the
 * terminal's own character set. */
static const char* const kDone[] = {"\xD5\xD5\xC6\xAC\xCE\xC4\xBC\xFE\xC3\xFB\xD0\xDE\xB8\xC4\xCD\xEA\xB1\xCF",
                                    "\xE7\x85\xA7\xE7\x89\x87\xE6\x96\x87\xE4\xBB\xB6\xE5\x90\x8D\xE4\xBF\xAE"
                                    "\xE6\x94\xB9\xE5\xAE\x8C\xE6\xAF\x95"};

static int read_ready(int fd);

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Reads the terminal until the done text has appeared; 0 when it did. Reads
 * as a terminal does, whatever has arrived at each wake-up. */
static int read_until_done(int master, long long deadline) {
  char tail[4096 + 64];
  size_t kept = 0;
  for (;;) {
    struct pollfd ready = {master, POLLIN, 0};
    const long long left_ms = (deadline - now_ns()) / 1000000;
    if (left_ms <= 0 || poll(&ready, 1, (int)left_ms) != 1) return 1;
    const ssize_t n = read(master, tail + kept, 4096);
    if (n <= 0) return 1;
    kept += (size_t)n;
    for (size_t i = 0; i < 2; ++i) {
      if (memmem(tail, kept, kDone[i], strlen(kDone[i])) != NULL) return 0;
    }
    const size_t keep = kept < 64 ? kept : 64;
    memmove(tail, tail + kept - keep, keep);
    kept = keep;
  }
}

static int tty(char* program, long seconds) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return perror("pseudo-terminal"), 2;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, ptsname(master), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  char* argv[] = {program, NULL};
  pid_t child;
  if (posix_spawn(&child, program, &actions, &attributes, argv, environ) != 0) return perror(program), 2;
  const long long deadline = now_ns() + seconds * 1000000000LL;
  /* The program reads its key once it has put the terminal into raw mode; a
   * key pressed before that would be read as a line. What it wrote so far is
   * read and dropped. */
  char dropped[4096];
  for (;;) {
    struct termios mode;
    if (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0) break;
    if (now_ns() > deadline) return fprintf(stderr, "batch run: the program never waited for a key\n"), 2;
    struct pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 1) == 1 && read(master, dropped, sizeof dropped) < 0) break;
  }
  while (read_ready(master) && read(master, dropped, sizeof dropped) > 0) {
  }
  const long long start = now_ns();
  if (write(master, "\r", 1) != 1) return perror("Enter"), 2;
  const int missing = read_until_done(master, deadline);
  const long long elapsed = now_ns() - start;
  if (missing) fprintf(stderr, "batch run: the done text did not appear on the terminal in time\n");
  /* Whatever else comes (the pause, the last line end) is read and dropped. */
  while (read(master, dropped, sizeof dropped) > 0) {
  }
  long max_rss = 0;
  const int status = finish(child, &max_rss);
  printf("%lld %d %ld\n", elapsed, missing ? 255 : status, max_rss);
  return 0;
}

static int read_ready(int fd) {
  struct pollfd ready = {fd, POLLIN, 0};
  return poll(&ready, 1, 0) == 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "each") == 0) return each(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "tty") == 0) return tty(argv[2], atol(argv[3]));
  fprintf(stderr, "usage: driver each PROGRAM LIST | driver tty PROGRAM SECONDS\n");
  return 2;
}
"""


def build_c(scratch, name, source):
    c_file = scratch / f"{name}.c"
    c_file.write_text(source)
    binary = scratch / name
    subprocess.run(["cc", "-static", "-O2", "-o", str(binary), str(c_file)], check=True)
    return binary


def run_driver(driver, *words, cwd=None, env=None):
    result = subprocess.run([str(driver), *map(str, words)], cwd=cwd, env=env, check=True, capture_output=True,
                            text=True)
    return [int(word) for word in result.stdout.split()]


def photos_of(tree):
    return sorted(str(p) for p in tree.rglob("*.jpg"))


def renamed_count(tree):
    return sum(1 for p in tree.rglob("*.JPG") if len(p.stem) == 8 and p.stem.isalpha() and p.stem.isupper())


def time_each(driver, program, tree, scratch, env):
    """Seconds for starting `program` once per photo of `tree`, and the largest ru_maxrss."""
    photos = photos_of(tree)
    listing = scratch / "photos.txt"
    listing.write_text("".join(p + "\n" for p in photos))
    nanoseconds, max_rss, failed = run_driver(driver, "each", program, listing, env=env)
    if failed:
        sys.exit(f"{program}: {failed} of {len(photos)} runs did not end with status 0")
    return nanoseconds / 1e9, max_rss


def time_batch(driver, program, tree, env, photos):
    """Seconds from Enter to the done text of a batch run in `tree`, and its ru_maxrss."""
    seconds = 60 + photos // 20
    output = subprocess.run([str(driver), "tty", str(program), str(seconds)], cwd=tree, env=env,
                            stdout=subprocess.PIPE, text=True, check=True).stdout
    nanoseconds, status, max_rss = map(int, output.split())
    if status != 0:
        sys.exit(f"batch run ended with status {status}")
    return nanoseconds / 1e9, max_rss


def calls_on(folder, program, photo, env):
    """The system calls of one single-file run of `photo` whose path or file descriptor lies in `folder`."""
    if shutil.which("strace") is None:
        return None
    log = pathlib.Path(tempfile.mkstemp(prefix="shotname-calls-")[1])
    try:
        subprocess.run(["strace", "-f", "-qq", "-y", "-o", str(log), str(program), photo], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        calls = []
        for line in log.read_text().splitlines():
            head, _, arguments = line.partition("(")
            name = head.split()[-1] if head.split() else ""
            if str(folder) in arguments and name != "execve":
                calls.append(name)
        return calls
    finally:
        log.unlink()


def enter_private_bindfs(options):
    """Runs this script again in a private mount namespace with bindfs over a scratch folder; does not return."""
    for tool in ("bindfs", "unshare"):
        if shutil.which(tool) is None:
            sys.exit(f"--bindfs needs {tool}")
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="shotname-bench-bindfs-"))
    (scratch / "backing").mkdir()
    (scratch / "mount").mkdir()
    words = [sys.executable, os.path.abspath(__file__), options.build, str(options.photos), "--rounds",
             str(options.rounds), "--mount", str(scratch / "mount")]
    script = (f'bindfs --no-allow-other {scratch / "backing"} {scratch / "mount"} && '
              f'"$@"; status=$?; fusermount -u {scratch / "mount"} 2>/dev/null || umount {scratch / "mount"}; '
              'exit $status')
    result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", *words])
    shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(result.returncode)


def verdict(met):
    return "PASS" if met else "MISS"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build/linux", help="Linux build folder (default build/linux)")
    parser.add_argument("photos", nargs="?", type=int, default=1000, help="photos per run (default 1000)")
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds (default 5)")
    place = parser.add_mutually_exclusive_group()
    place.add_argument("--mount", type=pathlib.Path, help="an empty folder on a mount: single-file runs there too")
    place.add_argument("--bindfs", action="store_true", help="--mount on bindfs, in a private mount namespace")
    options = parser.parse_args()
    if options.bindfs:
        enter_private_bindfs(options)
    mount = options.mount.resolve() if options.mount else None
    build = pathlib.Path(options.build).resolve()
    program = build / "shotname"
    make_sample_photos = build / "tests" / "make_sample_photos"
    for needed in (program, make_sample_photos):
        if not os.access(needed, os.X_OK):
            sys.exit(f"{needed} is missing: build first (cmake --preset linux && cmake --build --preset linux)")
    if shutil.which("cc") is None:
        sys.exit("a C compiler named cc is needed")
    count = options.photos
    env = dict(os.environ, TZ=TIME_ZONE)

    floor_times, single_times, batch_times, mount_times = [], [], [], []
    floor_rss = single_rss = batch_rss = 0
    with tempfile.TemporaryDirectory(prefix="shotname-bench-") as scratch_name:
        scratch = pathlib.Path(scratch_name)
        noop = build_c(scratch, "noop", NOOP_C)
        driver = build_c(scratch, "driver", DRIVER_C)
        template = scratch / "photos"
        subprocess.run([str(make_sample_photos), str(template), str(count)], check=True)
        for round_number in range(1, options.rounds + 1):
            single_tree = scratch / "single"
            batch_tree = scratch / "batch"
            shutil.copytree(template, single_tree)
            shutil.copytree(template, batch_tree)

            seconds, rss = time_each(driver, noop, single_tree, scratch, env)
            floor_times.append(seconds)
            floor_rss = max(floor_rss, rss)

            seconds, rss = time_each(driver, program, single_tree, scratch, env)
            single_times.append(seconds)
            single_rss = max(single_rss, rss)
            if renamed_count(single_tree) != count:
                sys.exit(f"single-file runs renamed {renamed_count(single_tree)} of {count} photos")

            if mount:
                mount_tree = mount / "single"
                shutil.copytree(template, mount_tree)
                seconds, rss = time_each(driver, program, mount_tree, scratch, env)
                mount_times.append(seconds)
                if renamed_count(mount_tree) != count:
                    sys.exit(f"single-file runs on the mount renamed {renamed_count(mount_tree)} of {count} photos")
                shutil.rmtree(mount_tree)

            seconds, rss = time_batch(driver, program, batch_tree, env, count)
            batch_times.append(seconds)
            batch_rss = max(batch_rss, rss)
            if renamed_count(batch_tree) != count:
                sys.exit(f"batch run renamed {renamed_count(batch_tree)} of {count} photos")

            on_mount = f", single-file on the mount {mount_times[-1]:.3f} s" if mount else ""
            print(f"round {round_number}: floor {floor_times[-1]:.3f} s, single-file {single_times[-1]:.3f} s, "
                  f"batch {batch_times[-1]:.3f} s{on_mount}", flush=True)
            shutil.rmtree(single_tree)
            shutil.rmtree(batch_tree)

        calls = {}
        for where in (scratch, mount) if mount else (scratch,):
            one = where / "one"
            one.mkdir()
            shutil.copy(photos_of(template)[0], one / "IMG_0001.jpg")
            calls[where] = calls_on(one, program, str(one / "IMG_0001.jpg"), env)
            shutil.rmtree(one)

    def per_photo_ms(times):
        return 1000 * statistics.median(times) / count

    def ratio(times):  # within each round, then the median: load that comes and goes hits all three alike
        return statistics.median(t / f for t, f in zip(times, floor_times))

    single, batch = ratio(single_times), ratio(batch_times)
    load = " ".join(f"{figure:.1f}" for figure in os.getloadavg())
    print(f"shotname benchmark: {program} ({program.stat().st_size // 1024} KiB), {count} photos in "
          f"{-(-count // PHOTOS_PER_FOLDER)} folders, {options.rounds} interleaved rounds, medians; "
          f"{os.cpu_count()} CPUs, load average {load}")
    print(f"  floor (static no-op per photo)  {per_photo_ms(floor_times):7.3f} ms/photo  1.00x")
    print(f"  single-file run per photo       {per_photo_ms(single_times):7.3f} ms/photo  {single:.2f}x  "
          f"goal <= {GOAL_SINGLE_RATIO}x  {verdict(single <= GOAL_SINGLE_RATIO)}")
    print(f"  batch run, Enter to done text   {per_photo_ms(batch_times):7.3f} ms/photo  {batch:.2f}x  "
          f"goal <= {GOAL_BATCH_RATIO}x  {verdict(batch <= GOAL_BATCH_RATIO)}")
    if mount:
        print(f"  single-file run on the mount    {per_photo_ms(mount_times):7.3f} ms/photo  "
              f"{statistics.median(m / t for m, t in zip(mount_times, single_times)):.2f}x the local run  ({mount})")
    for where, names in calls.items():
        if names is not None:
            kind = "on the mount" if where == mount else "local      "
            print(f"  system calls {kind} for one photo with a free name: {len(names)}  ({' '.join(names)})")
    print("peak resident memory (ru_maxrss)")
    print(f"  floor                           {floor_rss:7d} KiB  (what a started process counts at least)")
    print(f"  single-file run                 {single_rss:7d} KiB  goal <= {GOAL_SINGLE_RSS_KIB} KiB  "
          f"{verdict(single_rss <= GOAL_SINGLE_RSS_KIB)}")
    print(f"  batch run (largest process)     {batch_rss:7d} KiB")


if __name__ == "__main__":
    main()
