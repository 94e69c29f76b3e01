// Runs the GNOME Shell extension's bridge outside the shell, under gjs, for the tests: it owns
// org.gnome.Shell on the session bus (as the shell would), gives the bridge a display whose
// focused window the test sets through standard input ("focus PID" lines), and prints "ready"
// once the bridge is enabled.
//   gjs -m gnome-shell-harness.js /path/to/bridge.js [legacy]
// With "legacy" the bridge is loaded as GNOME Shell 43 and 44 load an extension's files.
import GLib from 'gi://GLib';
import Gio from 'gi://Gio';
import System from 'system';

let ForegroundBridge;
if (ARGV[1] === 'legacy') {
    imports.searchPath.unshift(GLib.path_get_dirname(ARGV[0]));
    ForegroundBridge = imports[GLib.path_get_basename(ARGV[0]).replace(/\.js$/, '')].ForegroundBridge;
} else {
    ({ForegroundBridge} = await import(`file://${ARGV[0]}`));
}

class FakeDisplay {
    constructor() {
        this.focus_window = null;
        this._handlers = new Map();
        this._next = 1;
    }
    connect(signal, handler) {
        const id = this._next++;
        this._handlers.set(id, {signal, handler});
        return id;
    }
    disconnect(id) {
        this._handlers.delete(id);
    }
    focus(pid) {
        this.focus_window = {get_pid: () => pid};
        for (const {signal, handler} of this._handlers.values()) {
            if (signal === 'notify::focus-window') {
                handler(this);
            }
        }
    }
}

const loop = new GLib.MainLoop(null, false);
const display = new FakeDisplay();
const bridge = new ForegroundBridge(display, GLib, Gio);

Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.gnome.Shell', Gio.BusNameOwnerFlags.NONE,
    () => {
        bridge.enable();
        print('ready');
    },
    () => {
        printerr('org.gnome.Shell is taken');
        System.exit(1);
    });

const input = new Gio.DataInputStream({
    base_stream: new Gio.UnixInputStream({fd: 0, close_fd: false}),
});
function readLine() {
    input.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
        const [line] = stream.read_line_finish_utf8(result);
        if (line === null) {
            bridge.disable();
            loop.quit();
            return;
        }
        const words = line.trim().split(/\s+/);
        if (words[0] === 'focus') {
            display.focus(Number(words[1]));
        }
        readLine();
    });
}
readLine();
loop.run();
