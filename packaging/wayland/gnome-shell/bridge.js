// The part of the KT57 extension that does the work, kept apart from GNOME Shell's own modules
// so it can run outside the shell: it is given the display whose focus it follows and the GLib
// and Gio modules.
//
// On each change of the focused window it calls WindowActivated(pid as text) on the utility's
// object; it also exports an object of its own that answers Ping (the extension's version) and
// ActiveWindowPid, so the utility can tell that the extension is there.

export const BRIDGE_VERSION = '1';

const SERVICE = 'org.kt57project.KT57';
const OBJECT = '/org/kt57project/KT57/ForegroundWindow';
const INTERFACE = 'org.kt57project.KT57.ForegroundWindow';
const BRIDGE_OBJECT = '/org/kt57project/KT57/ShellBridge';
const BRIDGE_XML = `
<node>
  <interface name="org.kt57project.KT57.ShellBridge">
    <method name="Ping">
      <arg type="s" direction="out" name="version"/>
    </method>
    <method name="ActiveWindowPid">
      <arg type="i" direction="out" name="pid"/>
    </method>
  </interface>
</node>`;

export class ForegroundBridge {
    constructor(display, GLib, Gio) {
        this._display = display;
        this._GLib = GLib;
        this._Gio = Gio;
        this._focusId = 0;
        this._exported = null;
    }

    _activePid() {
        const window = this._display.focus_window;
        const pid = window ? window.get_pid() : 0;
        return pid > 0 ? pid : 0;
    }

    _report() {
        const pid = this._activePid();
        if (pid <= 0) {
            return;
        }
        const Gio = this._Gio;
        // The utility may not be running: the call fails then, and that is fine.
        Gio.DBus.session.call(SERVICE, OBJECT, INTERFACE, 'WindowActivated',
            new this._GLib.Variant('(s)', [String(pid)]), null,
            Gio.DBusCallFlags.NO_AUTO_START, 2000, null, (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {
                    // not running, or an older utility
                }
            });
    }

    enable() {
        this._exported = this._Gio.DBusExportedObject.wrapJSObject(BRIDGE_XML, {
            Ping: () => BRIDGE_VERSION,
            ActiveWindowPid: () => this._activePid(),
        });
        this._exported.export(this._Gio.DBus.session, BRIDGE_OBJECT);
        this._focusId = this._display.connect('notify::focus-window', () => this._report());
    }

    disable() {
        if (this._focusId) {
            this._display.disconnect(this._focusId);
        }
        this._focusId = 0;
        if (this._exported) {
            this._exported.unexport();
        }
        this._exported = null;
    }
}
