"""Reference answers for the operating-system utilities, from python3's standard library.

  statvfs <path>      ->  "<total> <free>" bytes (all blocks, all free blocks)
  uuid <text>         ->  "<version> <variant>" of the parsed UUID, or "BAD"
  cpus                ->  os.cpu_count()
  exe <pid>           ->  folder of that process's program, with a final '/'
  scandir <path>      ->  one "<name> <1 file | 2 folder>" line per entry, following links
"""
import os
import sys
import uuid


def main():
    cmd = sys.argv[1]
    if cmd == "statvfs":
        st = os.statvfs(sys.argv[2])
        print(st.f_blocks * st.f_frsize, st.f_bfree * st.f_frsize)
    elif cmd == "uuid":
        try:
            u = uuid.UUID(sys.argv[2])
        except ValueError:
            print("BAD")
            return
        print(u.version, u.variant)
    elif cmd == "cpus":
        print(os.cpu_count())
    elif cmd == "exe":
        print(os.path.dirname(os.readlink("/proc/%s/exe" % sys.argv[2])) + "/")
    elif cmd == "scandir":
        with os.scandir(sys.argv[2]) as it:
            for entry in it:
                print(entry.name, 2 if entry.is_dir() else 1)


if __name__ == "__main__":
    main()
