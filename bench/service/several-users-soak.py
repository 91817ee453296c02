#!/usr/bin/env python3
# A soak of the local service by hand: every hostile caller at once from several local users (uids
# 60000 and up, through setpriv: run as root) while a well-behaved client walks the road (a new
# connection, two small requests, a 4 MiB piece and an upload of one, over and over). Two services
# are started; the road is walked on both at once, first alone (BASELINE_SECONDS, 30), then with
# the attack on one of them: the other's road is the baseline of the same moment of the machine.
# Prints each road request over a second with the time its reply's head came, then for each walk
# the machine's load (mean and most of the one-minute load, sampled each second), the road's
# median and worst request, new connection and first answer on a new connection, its failures;
# the attacked service's peak RSS and the time its stop took, stopped while the attack goes on.
# SOAK_ONLY=flood, turns, bodies or commits makes one attack alone (turns: connection after
# connection, each asking for a piece with a long head and never reading; bodies: eight largest
# bodies a user, sent a little above the least rate; commits: 1,000-person productions committed
# one after another, a user each); run under
# `ulimit -n 1024` for a login's descriptors. SOAK_SERVICE_ARGS: more arguments of the services.
#   several-users-soak.py <quillora-service> [users, 6] [seconds, 120]
import os, sys, time, socket, threading, subprocess, re, signal, json, tempfile, shutil
SERVICE = sys.argv[1]
USERS = int(sys.argv[2]) if len(sys.argv) > 2 else 6
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 120
ROLE = sys.argv[4] if len(sys.argv) > 4 else "main"
PORT = int(os.environ.get("SOAK_PORT", "0"))

def form(fields, file=None):
    out = b""
    for k, v in fields:
        out += b"--b\r\nContent-Disposition: form-data; name=\"" + k.encode() + b"\"\r\n\r\n" + v.encode() + b"\r\n"
    if file:
        out += b"--b\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"transfer.dat\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file + b"\r\n"
    return out + b"--b--\r\n"

def request(path, body, extra=b""):
    return (b"POST " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
            + str(len(body)).encode() + b"\r\n" + extra + b"\r\n" + body)

def call(path, body, timeout=30):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
    s.sendall(request(path, body, b"Connection: close\r\n"))
    data = b""
    while True:
        d = s.recv(1 << 20)
        if not d: break
        data += d
    s.close()
    return data

PIECE_REQ = request("/php/getrecordings.php", form([("Rg", "dir@example.com"), ("ID", "11111111"), ("OriginalName", "Hamlet"), ("Character", "Hamlet"), ("Filenumber", "1")]))

def attacker():
    stop = time.time() + SECONDS
    def conn(rcvbuf=0):
        try: s = socket.socket()
        except OSError: time.sleep(0.05); return None
        if rcvbuf: s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        s.settimeout(5)
        try:
            s.connect(("127.0.0.1", PORT)); s.setblocking(False); return s
        except OSError:
            s.close(); return None
    def keep(count, start, rcvbuf=0, trickle=None, pause=1.0):
        socks = []
        while time.time() < stop:
            socks = [s for s in socks if alive(s)]
            while len(socks) < count and time.time() < stop:
                s = conn(rcvbuf)
                if not s: break
                try: s.send(start)
                except OSError: pass
                socks.append(s)
            if trickle:
                for s in socks:
                    try: s.send(trickle)
                    except OSError: pass
            time.sleep(pause)
        for s in socks: s.close()
    def alive(s):
        try:
            d = s.recv(1, socket.MSG_PEEK)
            if d == b"": s.close(); return False
            return True
        except BlockingIOError:
            return True
        except OSError:
            s.close(); return False
    big = 8 * 1024 * 1024
    bodyhead = b"POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: %d\r\n\r\n"
    longhead = b"POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"".join(b"X-L%d: %s\r\n" % (i, b"a" * 4000) for i in range(14))
    expecthead = b"POST /php/recordings.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\nExpect: 100-continue\r\nContent-Length: %d\r\n\r\n" % (4 << 20)
    def expect_flood():
        # Heads asking to go on, whose bodies never come; the oldest given up for a new one.
        held = []
        while time.time() < stop:
            s = conn()
            if s:
                try: s.send(expecthead)
                except OSError: pass
                held.append(s)
            if len(held) > 200:
                held.pop(0).close()
            time.sleep(0.002)
        for s in held: s.close()
    def large_bodies():
        while time.time() < stop:
            socks = []
            for _ in range(6):
                s = conn()
                if not s: continue
                s.setblocking(True); s.settimeout(2)
                try:
                    s.sendall(bodyhead % big)
                    s.sendall(b"x" * (big - 1))
                except OSError: pass
                socks.append(s)
            time.sleep(5)
            for s in socks: s.close()
    def flood():
        while time.time() < stop:
            s = socket.socket()
            try:
                s.settimeout(2); s.connect(("127.0.0.1", PORT))
            except OSError: pass
            s.close()
            time.sleep(0.001)
    def oversized():
        while time.time() < stop:
            s = conn()
            if s:
                s.setblocking(True); s.settimeout(5)
                try:
                    s.sendall(bodyhead % (200 * 1024 * 1024))
                    for _ in range(200): s.sendall(b"y" * 65536)
                except OSError: pass
                s.close()
    def ring_flood():
        ring = []
        while time.time() < stop:
            s = socket.socket()
            try:
                s.settimeout(2); s.connect(("127.0.0.1", PORT)); ring.append(s)
            except OSError:
                s.close()
            if len(ring) > 1250:
                ring.pop(0).close()
        for s in ring: s.close()
    padded = PIECE_REQ.replace(b"Host:", b"".join(b"X-Pad-%d: %s\r\n" % (i, b"p" * 7800) for i in range(8)) + b"Host:", 1)
    import resource
    # Its own descriptors: the oldest connection is closed, as a client that gives up does.
    most = min(2000, resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 200)
    def turns():
        held = []
        while time.time() < stop:
            s = conn(4096)
            if s:
                try: s.send(padded)
                except OSError: pass
                held.append(s)
            if len(held) > most:
                held.pop(0).close()
        for s in held: s.close()
    def slow_bodies():
        # Largest bodies a little above the least rate, more than the user's share of them.
        keep(8, bodyhead % big, trickle=b"x" * 40960, pause=1.0)
    def commits():
        # 1,000-person productions committed one after another, each under a new name.
        me = "u%d@example.com" % os.getuid()
        call("/hooks/seed?email=%s&code=33333333&name=Director%%20%d" % (me, os.getuid()), b"")
        people = ["Zoë Ó Briain %d,zoe%d.%d@example.com" % (i, os.getuid(), i) for i in range(1000)]
        acting = ["Zoë Ó Briain %d,Лариса %d,p" % (i, i % 100) for i in range(1000)]
        characters = ",".join("Лариса %d" % i for i in range(100))
        n = 0; kept = []; refused = []
        while time.time() < stop:
            n += 1
            name = "Ревизор %d" % n
            t = time.time()
            try:
                reply = call("/php/commitproduction.php", form([("Rg", me), ("DeviceID", "33333333"), ("OriginalName", name), ("Name", name), ("AddedCharacters", characters), ("UpdatedPersonnel", "]".join(people)), ("UpdatedActingRoles", "]".join(acting))]), timeout=60)
                if reply.startswith(b"HTTP/1.1 200") and b'Code="' in reply: kept.append(time.time() - t)
                else: refused.append(reply[:12].decode("latin-1") + " " + reply.split(b"\r\n\r\n", 1)[-1][:120].decode("utf-8", "replace"))
            except OSError as e:
                refused.append(type(e).__name__); time.sleep(0.1)
        # The service is stopped while the attack goes on: the last commits find it gone.
        print("commits of", me, "kept", len(kept), "worst", round(max(kept, default=0), 2), "s; not kept:", refused, flush=True)
    if os.environ.get("SOAK_ONLY") == "bodies":
        slow_bodies()
        return
    if os.environ.get("SOAK_ONLY") == "commits":
        commits()
        return
    if os.environ.get("SOAK_ONLY") == "turns":
        turns()
        return
    if os.environ.get("SOAK_ONLY") == "flood":
        threads = [threading.Thread(target=ring_flood) for _ in range(4)]
        for t in threads: t.start()
        for t in threads: t.join()
        return
    threads = [
        threading.Thread(target=keep, args=(60, PIECE_REQ, 4096)),           # pieces never read
        threading.Thread(target=keep, args=(300, bodyhead % 1000)),          # heads without bodies
        threading.Thread(target=keep, args=(300, b"")),                      # idle
        threading.Thread(target=keep, args=(60, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: "), kwargs={"trickle": b"z", "pause": 0.1}),  # slow heads
        threading.Thread(target=keep, args=(120, longhead)),                 # longest heads
        threading.Thread(target=large_bodies),
        threading.Thread(target=flood), threading.Thread(target=flood),
        threading.Thread(target=oversized),
        threading.Thread(target=turns),
        threading.Thread(target=keep, args=(60, bodyhead % 100000), kwargs={"trickle": b"s", "pause": 0.1}),  # slow bodies
        threading.Thread(target=expect_flood),
        threading.Thread(target=keep, args=(20, PIECE_REQ * 16, 4096)),      # pipelined pieces never read
    ]
    for t in threads: t.start()
    for t in threads: t.join()

def rss(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"): return int(line.split()[1]) // 1024
    return 0

def start_service():
    # A service on a fresh state folder with a production, its one piece uploaded; its road.
    global PORT
    state = tempfile.mkdtemp(prefix="quillora-soak-")
    proc = subprocess.Popen([SERVICE, "--state", state, "--port", "0", "--test-hooks", "--address", "127.0.0.1"] + os.environ.get("SOAK_SERVICE_ARGS", "").split(), stdout=subprocess.PIPE, text=True)
    PORT = int(proc.stdout.readline())
    call("/hooks/seed?email=dir@example.com&code=11111111&name=Director", b"")
    call("/hooks/seed?email=ann@example.com&code=22222222&name=Ann", b"")
    commit = call("/php/commitproduction.php", form([("Rg", "dir@example.com"), ("DeviceID", "11111111"), ("OriginalName", "Hamlet"), ("Name", "Hamlet"), ("AddedCharacters", "Hamlet"), ("UpdatedPersonnel", "Ann O'Brien,ann@example.com"), ("UpdatedActingRoles", "Ann O'Brien,Hamlet,p")])).decode("utf-8", "replace")
    prod = call("/php/getproduction.php", form([("Rg", "dir@example.com"), ("DeviceID", "11111111"), ("OriginalName", "Hamlet")])).decode()
    code = re.search(r"<ProductionCode>([^<]*)<", prod).group(1)
    crew = re.search(r'Code="([^"]*)"', commit).group(1)
    call("/php/acceptinvite.php", form([("Rg", "ann@example.com"), ("DeviceID", "22222222"), ("ProductionCode", code), ("CrewCode", crew)]))
    piece = b"Q" * (4 << 20)
    fields = [("Rg", "ann@example.com"), ("ID", "22222222"), ("DatSize", str(len(piece))), ("DatName", code + "_Hamlet"), ("TotalDats", "1"), ("DatLabel", "1"), ("ProductionCode", code), ("Character", "Hamlet")]
    call("/php/recordings.php", form(fields, piece))
    print("piece served:", len(call("/php/getrecordings.php", PIECE_REQ.split(b"\r\n\r\n", 1)[1])), flush=True)
    small = request("/php/read_username.php", form([("Email", "dir@example.com"), ("DeviceID", "11111111")]))
    return {"proc": proc, "state": state, "port": PORT, "road": (small, small, PIECE_REQ, request("/php/recordings.php", form(fields, piece))), "peak": 0}

def walk(service, seconds, name, out):
    # The road over and over on its own connections; the machine's load sampled each second.
    loads = []; requests = []; connects = []; firsts = []; failures = 0
    def sample():
        end = time.time() + seconds
        while time.time() < end:
            loads.append(float(open("/proc/loadavg").read().split()[0])); time.sleep(1)
    sampler = threading.Thread(target=sample); sampler.start()
    end = time.time() + seconds
    proc = service["proc"]
    while time.time() < end:
        t0 = time.time()
        try:
            s = socket.create_connection(("127.0.0.1", service["port"]), timeout=20)
            connects.append(time.time() - t0)
            s.settimeout(20)
            for i, what in enumerate(service["road"]):
                t2 = time.time()
                s.sendall(what)
                data = bytearray()
                while b"\r\n\r\n" not in data:
                    d = s.recv(65536)
                    if not d: raise OSError("closed")
                    data += d
                length = int(re.search(rb"Content-Length: (\d+)", data).group(1))
                head_at = time.time() - t2
                body = bytearray(data[data.index(b"\r\n\r\n") + 4:])
                while len(body) < length:
                    d = s.recv(1 << 20)
                    if not d: raise OSError("closed")
                    body += d
                if not data.startswith(b"HTTP/1.1 200") or (i == 3 and b"<Success>0</Success>" not in body):
                    failures += 1; print(name, "refused", bytes(data[:12]), bytes(body[:300]), flush=True)
                took = time.time() - t2
                if took > float(os.environ.get("SOAK_SLOW", "1")): print(name, "slow", ("small", "small", "piece", "upload")[i], round(took, 3), "head at", round(head_at, 3), flush=True)
                requests.append(took)
                if i == 0: firsts.append(time.time() - t0)
            s.close()
        except OSError as e:
            failures += 1; print(name, "road failure", e, flush=True)
        service["peak"] = max(service["peak"], rss(proc.pid))
        if proc.poll() is not None: print("SERVICE ENDED", proc.returncode); break
        time.sleep(0.05)
    sampler.join()
    median = lambda xs: round(sorted(xs)[len(xs) // 2], 3) if xs else None
    out[name] = {"load_mean": round(sum(loads) / max(1, len(loads)), 2), "load_most": max(loads, default=0),
                 "road_requests": len(requests), "failures": failures,
                 "request_p50_s": median(requests), "request_worst_s": round(max(requests, default=0), 3),
                 "connect_p50_s": median(connects), "connect_worst_s": round(max(connects, default=0), 3),
                 "first_answer_p50_s": median(firsts), "first_answer_worst_s": round(max(firsts, default=0), 3)}
    print(name, json.dumps(out[name]), flush=True)

def beside(phases):
    # The walks at once, each on its own service.
    out = {}
    threads = [threading.Thread(target=walk, args=(service, seconds, name, out)) for service, seconds, name in phases]
    for t in threads: t.start()
    for t in threads: t.join()
    return out

def stop(service):
    t = time.time(); service["proc"].send_signal(signal.SIGTERM); service["proc"].wait(timeout=30)
    shutil.rmtree(service["state"], ignore_errors=True)
    return round(time.time() - t, 3)

def main():
    # The attacked service and, beside it, one never attacked whose road runs at the same time:
    # the baseline of the same moment of the machine.
    quiet = start_service()
    attacked = start_service()
    alone = float(os.environ.get("BASELINE_SECONDS", "30"))
    out = beside([(quiet, alone, "baseline before"), (attacked, alone, "road before")])
    env = dict(os.environ, SOAK_PORT=str(attacked["port"]))
    attackers = [subprocess.Popen(["setpriv", f"--reuid={60000 + i}", f"--regid={60000 + i}", "--clear-groups", sys.executable, __file__, SERVICE, str(USERS), str(SECONDS), "attacker"], env=env) for i in range(USERS)]
    time.sleep(3)
    out.update(beside([(quiet, SECONDS - 3, "baseline beside"), (attacked, SECONDS - 3, "attacked")]))
    # Stopped while the attack goes on.
    attacked["peak"] = max(attacked["peak"], rss(attacked["proc"].pid))
    stopped = stop(attacked)
    for a in attackers: a.wait()
    stop(quiet)
    ratio = lambda key: round(out["attacked"][key] / out["baseline beside"][key], 2) if out["baseline beside"].get(key) else None
    print(json.dumps({"users": USERS, "seconds": SECONDS, **out,
                      "request_p50_ratio": ratio("request_p50_s"), "request_worst_ratio": ratio("request_worst_s"),
                      "connect_p50_ratio": ratio("connect_p50_s"), "first_answer_p50_ratio": ratio("first_answer_p50_s"),
                      "peak_rss_mib": attacked["peak"], "stop_s": stopped}), flush=True)

if ROLE == "attacker": attacker()
else: main()
