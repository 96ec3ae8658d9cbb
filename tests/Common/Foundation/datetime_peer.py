"""Reference answers of the C library's local-time conversion, through Python's time module.

Reads queries from stdin, one per line, and answers each on one line:
  F y m d H M S ms  ->  "<epoch> <weekday> <date0> <date1> <date2> <time50> <time51> <time52>"
                        or "ERR" when mktime refuses the fields (daylight flag 0)
  E t               ->  "<y> <m> <d> <H> <M> <S> <weekday>" of time.localtime(t)
Weekdays count from Sunday = 0. TZ comes from the environment.
"""
import sys
import time


def sunday_based(tm_wday):
    return (tm_wday + 1) % 7


def fields(y, m, d, hh, mm, ss, ms):
    try:
        epoch = int(time.mktime((y, m, d, hh, mm, ss, 0, 1, 0)))
    except (OverflowError, ValueError):
        return "ERR"
    if epoch < 0:
        return "ERR"
    wday = sunday_based(time.localtime(epoch).tm_wday)
    tup = (y, m, d, hh, mm, ss, 0, 1, 0)
    texts = [
        time.strftime("%Y-%m-%d", tup),
        time.strftime("%m/%d/%Y", tup),
        time.strftime("%Y%m%d", tup),
        time.strftime("%H:%M:%S", tup),
        time.strftime("%H:%M:%S", tup) + ".%03d" % ms,
        time.strftime("%H%M%S", tup),
    ]
    return " ".join([str(epoch), str(wday)] + texts)


def local(t):
    tm = time.localtime(t)
    return "%d %d %d %d %d %d %d" % (tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                     tm.tm_sec, sunday_based(tm.tm_wday))


def main():
    time.tzset()
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "F":
            out.append(fields(*[int(p) for p in parts[1:8]]))
        elif parts[0] == "E":
            out.append(local(int(parts[1])))
        elif parts[0] == "NOW":
            out.append("%d %d" % (int(time.time() * 1000), int(time.monotonic() * 1000)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
