// KT57 profile switching: tells the KT57 mouse utility which program is in front.
// (GNOME Shell 43 and 44, which load extensions in the older module format; the bridge is the
// same one as for later versions, written out in that format when the extension is installed.)
const {GLib, Gio} = imports.gi;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const {ForegroundBridge} = Me.imports.bridge;

class Kt57Extension {
    enable() {
        this._bridge = new ForegroundBridge(global.display, GLib, Gio);
        this._bridge.enable();
    }

    disable() {
        if (this._bridge) {
            this._bridge.disable();
        }
        this._bridge = null;
    }
}

function init() {
    return new Kt57Extension();
}
