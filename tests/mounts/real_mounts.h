// Real file systems for the tests, mounted on the loopback only: servers
// started on 127.0.0.1 with configuration, keys and passwords made at test
// time in a scratch folder, and stopped, with every mount undone, when the
// mount object goes (whatever the test's outcome).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// As root: puts the rest of this test program into a mount and process name
// space of its own, so that no other program on the machine sees its mounts,
// and the kernel undoes them and ends its servers and mount helpers when it
// ends, even when it is killed. It returns in a child process that runs the
// tests, with a folder for the mounts on a tmpfs of the name space's own (over
// `mount-scratch` beside the program, which stays empty); the program as
// started waits for that child and ends with its exit code. Not as root: it
// returns an empty path and nothing else happens.
std::filesystem::path run_in_private_namespaces();

// The kinds of mount: "sshfs", "smbnetfs", "exfat_fuse", "bindfs", "mergerfs",
// and rclone mounts of a local folder and of an SFTP server, each with its
// file cache off and for writes: "rclone_local", "rclone_local_writes",
// "rclone_sftp", "rclone_sftp_writes" (as the build lists them).
std::vector<std::string> mount_kinds();

// Why this machine cannot mount such a file system at all (no /dev/fuse, no
// loop devices, not root), or empty when it can.
std::string why_it_cannot_mount(const std::string& kind);

class RealMount {
 public:
  virtual ~RealMount() = default;
  // A folder on the mounted file system, as machine `client` sees it (only
  // an SMB share has more than one client).
  virtual std::filesystem::path work(int client = 0) const = 0;
  // The same folder as the server keeps it: the exported or backing folder,
  // or for a disk image a fresh mount of it after everything was written.
  virtual std::filesystem::path server_side() = 0;
  // What the servers and mount helpers said, for a failure report.
  virtual std::string logs() const = 0;
};

// Mounts a file system of the kind in `scratch`/`kind` (which must outlive it),
// seen by `clients` separate mounts where the kind has a server. Throws
// std::runtime_error, naming the step and its output, when it cannot.
std::unique_ptr<RealMount> mount_real(const std::string& kind, const std::filesystem::path& scratch, int clients = 1);
