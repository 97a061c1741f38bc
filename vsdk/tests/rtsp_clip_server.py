#!/usr/bin/env python3
"""GStreamer's RTSP server on 127.0.0.1 serving elementary H.264/H.265 clips.

Usage: rtsp_clip_server.py [--stall-after N] PATH=FILE[:CODEC] ...
Serves rtsp://127.0.0.1:PORT/PATH for each clip (CODEC h264 or h265, from the
file name when left out; alaw serves a generated tone and no video) and prints "PORT n" once listening. --stall-after N
stops feeding a clip after N frames while keeping the session open. An MP4 clip is
demuxed, so its packets go out with the file's time stamps (B-frames reordered); an
elementary clip's go out without any.
"""
import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def pipeline(path, codec):
    parse = "h265parse" if codec == "h265" else "h264parse"
    pay = "rtph265pay" if codec == "h265" else "rtph264pay"
    demux = "qtdemux ! " if path.endswith(".mp4") else ""
    # Parameter sets only where the clip has them, so packets match the file's.
    return ("( filesrc location=%s ! %s%s ! video/x-%s,alignment=au ! %s name=pay0 pt=96 config-interval=0 )"
            % (path, demux, parse, codec, pay))


class StallFactory(GstRtspServer.RTSPMediaFactory):
    """Feeds N frames and then goes silent without ending the session."""

    def __init__(self, path, codec, frames):
        super().__init__()
        self.path, self.codec, self.frames = path, codec, frames

    def do_create_element(self, url):
        parse = "h265parse" if self.codec == "h265" else "h264parse"
        pay = "rtph265pay" if self.codec == "h265" else "rtph264pay"
        desc = ("filesrc location=%s ! %s ! video/x-%s,alignment=au ! valve name=gate drop=false"
                " ! %s name=pay0 pt=96 config-interval=0" % (self.path, parse, self.codec, pay))
        bin_ = Gst.parse_bin_from_description(desc, False)
        gate = bin_.get_by_name("gate")
        seen = [0]

        def probe(pad, info):
            seen[0] += 1
            if seen[0] > self.frames:
                return Gst.PadProbeReturn.DROP
            return Gst.PadProbeReturn.OK

        gate.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, probe)
        return bin_


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stall-after", type=int, default=0)
    ap.add_argument("clips", nargs="+")
    args = ap.parse_args()
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    mounts = server.get_mount_points()
    for clip in args.clips:
        name, _, rest = clip.partition("=")
        path, _, codec = rest.partition(":")
        codec = codec or ("h265" if path.endswith((".h265", ".hevc")) else "h264")
        if codec == "alaw":  # a stream without video: a tone, the file name unused
            factory = GstRtspServer.RTSPMediaFactory()
            factory.set_launch("( audiotestsrc num-buffers=10 ! audio/x-raw,rate=8000,channels=1"
                               " ! alawenc ! rtppcmapay name=pay0 pt=8 )")
        elif args.stall_after:
            factory = StallFactory(path, codec, args.stall_after)
        else:
            factory = GstRtspServer.RTSPMediaFactory()
            factory.set_launch(pipeline(path, codec))
        factory.set_shared(False)
        mounts.add_factory("/" + name, factory)
    if server.attach(None) == 0:
        print("ERROR attach", flush=True)
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
