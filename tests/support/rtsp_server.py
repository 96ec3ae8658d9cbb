#!/usr/bin/python3
"""RTSP server for the Camlink tests: GStreamer's RTSP server (python3-gi) serving one clip with
H.264 video and AAC audio, RTP over TCP only. Run with /usr/bin/python3 (Debian's gi module).

    rtsp_server.py --clip FILE.mp4 [options]

Listens on 127.0.0.1 (port 0: any free port) and prints the port on the first line of stdout.
Every client gets its own pipeline, which plays the clip from its start, and its own thread.

Options:
    --port N            (0)
    --path P            mount point ("/clip")
    --auth none|basic|digest   what a client must answer (none)
    --user U, --password P     the one account ("admin" / "secret")
    --mtu N             RTP packet size of the video payloader (1400)
    --log FILE          one line per request received, before its credentials are checked:
                        METHOD TAB CSEQ TAB SESSION TAB AUTHORIZATION (absent headers empty)
"""

import argparse
import signal
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

METHODS = {
    GstRtsp.RTSPMethod.DESCRIBE: "DESCRIBE",
    GstRtsp.RTSPMethod.OPTIONS: "OPTIONS",
    GstRtsp.RTSPMethod.SETUP: "SETUP",
    GstRtsp.RTSPMethod.PLAY: "PLAY",
    GstRtsp.RTSPMethod.PAUSE: "PAUSE",
    GstRtsp.RTSPMethod.TEARDOWN: "TEARDOWN",
    GstRtsp.RTSPMethod.GET_PARAMETER: "GET_PARAMETER",
    GstRtsp.RTSPMethod.SET_PARAMETER: "SET_PARAMETER",
}


def header(message, field):
    result, value = message.get_header(field, 0)
    return value if result == GstRtsp.RTSPResult.OK else None


class RequestLog:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1) if path else None
        self.lock = threading.Lock()  # clients write from their own threads

    def write(self, message):
        if self.file is None:
            return
        result, method, _uri, _version = message.parse_request()
        if result != GstRtsp.RTSPResult.OK:
            return
        fields = [METHODS.get(method, str(method))]
        for field in (GstRtsp.RTSPHeaderField.CSEQ, GstRtsp.RTSPHeaderField.SESSION,
                      GstRtsp.RTSPHeaderField.AUTHORIZATION):
            fields.append(header(message, field) or "")
        with self.lock:
            self.file.write("\t".join(fields) + "\n")


def pipeline(clip, mtu):
    return (
        "( filesrc location=\"%s\" ! qtdemux name=d "
        "d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 mtu=%d config-interval=-1 "
        "d.audio_0 ! queue ! aacparse ! rtpmp4gpay name=pay1 pt=97 )" % (clip, mtu)
    )


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clip", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--path", default="/clip")
    parser.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--mtu", type=int, default=1400)
    parser.add_argument("--log")
    args = parser.parse_args()

    Gst.init(None)
    log = RequestLog(args.log)
    # The wrappers the request handlers use, made here once: PyGObject makes one on its first use,
    # and two client threads making the same one at once end up with two that do not match.
    _result, probe = GstRtsp.rtsp_message_new_request(GstRtsp.RTSPMethod.OPTIONS, "rtsp://127.0.0.1/")
    probe.parse_request()
    header(probe, GstRtsp.RTSPHeaderField.CSEQ)
    GstRtspServer.RTSPContext, GstRtspServer.RTSPClient, GstRtsp.RTSPStatusCode.OK  # noqa: B018

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    # A thread per client, as a camera serves each viewer on its own: on the one shared thread a
    # PLAY with a Range (a seek) to a client whose TCP backlog is full blocks that thread, and
    # with it the requests of every other client, for good.
    server.get_thread_pool().set_max_threads(-1)

    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(pipeline(args.clip, args.mtu))
    factory.set_shared(False)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)

    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
        if args.auth == "basic":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_role_from_structure(Gst.Structure.new_empty("user"))
        permissions.add_permission_for_role("user", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_ACCESS, True)
        permissions.add_permission_for_role("user", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, True)
        factory.set_permissions(permissions)

    server.get_mount_points().add_factory(args.path, factory)

    def on_client(_server, client):
        # Every request, before the server looks at it (credentials included).
        client.connect("pre-options-request", lambda c, ctx: log.write(ctx.request) or GstRtsp.RTSPStatusCode.OK)
        for name in ("pre-describe-request", "pre-setup-request", "pre-play-request",
                     "pre-get-parameter-request", "pre-teardown-request"):
            client.connect(name, lambda c, ctx: log.write(ctx.request) or GstRtsp.RTSPStatusCode.OK)

    server.connect("client-connected", on_client)
    if server.attach(None) == 0:
        print("0", flush=True)
        return 1

    print(server.get_bound_port(), flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
