// KT57 profile switching: tells the KT57 mouse utility which program is in front.
import GLib from 'gi://GLib';
import Gio from 'gi://Gio';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {ForegroundBridge} from './bridge.js';

export default class Kt57Extension extends Extension {
    enable() {
        this._bridge = new ForegroundBridge(global.display, GLib, Gio);
        this._bridge.enable();
    }

    disable() {
        this._bridge?.disable();
        this._bridge = null;
    }
}
