// KT57 utility: reports the window in front to the utility (its process id, over D-Bus), so
// the mouse's profile can follow the program in use. Loaded by the utility through KWin's
// scripting interface; it does nothing else.
function kt57Report(window) {
    if (!window || !window.pid || window.pid <= 0) {
        return;
    }
    callDBus("org.kt57project.KT57", "/org/kt57project/KT57/ForegroundWindow",
             "org.kt57project.KT57.ForegroundWindow", "WindowActivated", String(window.pid));
}

// Plasma 6 names it windowActivated, Plasma 5 clientActivated.
if (workspace.windowActivated) {
    workspace.windowActivated.connect(kt57Report);
} else {
    workspace.clientActivated.connect(kt57Report);
}
