#!/usr/bin/env python3
"""GStreamer's view of a media file: demuxed and parsed (parsebin: qtdemux or avidemux,
then h264parse, h265parse, ...), every stream into a fakesink.

    gst_check.py FILE

prints one line per stream, "caps buffers", and exits 0; on an error prints
"error: <GStreamer's message>" and exits 1.
"""
import sys

import gi

gi.require_version('Gst', '1.0')
from gi.repository import GLib, Gst  # noqa: E402


def main():
    Gst.init(None)
    pipeline = Gst.Pipeline()
    src = Gst.ElementFactory.make('filesrc')
    src.set_property('location', sys.argv[1])
    parse = Gst.ElementFactory.make('parsebin')
    pipeline.add(src)
    pipeline.add(parse)
    src.link(parse)
    streams = []

    def on_pad(_, pad):
        sink = Gst.ElementFactory.make('fakesink')
        sink.set_property('sync', False)
        # One streaming thread feeds every sink: none may wait in preroll for the others.
        sink.set_property('async', False)
        pipeline.add(sink)
        sink.sync_state_with_parent()
        pad.link(sink.get_static_pad('sink'))
        entry = {'caps': None, 'buffers': 0}
        streams.append(entry)

        def probe(p, info):
            entry['buffers'] += 1
            if entry['caps'] is None and p.get_current_caps():
                entry['caps'] = p.get_current_caps().get_structure(0).get_name()
            return Gst.PadProbeReturn.OK

        pad.add_probe(Gst.PadProbeType.BUFFER, probe)

    parse.connect('pad-added', on_pad)
    pipeline.set_state(Gst.State.PLAYING)
    bus = pipeline.get_bus()
    error = None
    # A bounded wait: a file GStreamer cannot finish ends the check as an error.
    msg = bus.timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    if msg is None:
        error = 'no end of stream within 60 s'
    elif msg.type == Gst.MessageType.ERROR:
        err, _ = msg.parse_error()
        error = err.message
    pipeline.set_state(Gst.State.NULL)
    if error:
        print('error:', error)
        return 1
    for s in streams:
        print(s['caps'], s['buffers'])
    return 0


if __name__ == '__main__':
    sys.exit(main())
