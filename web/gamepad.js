// Gamepads in the Gamepad API's standard layout: the page sends each pad's
// raw buttons and axes as they change, and the program maps them to keys
// as it does the native window's pads (host/keys/pad_state.h). Pads are
// read once a picture while any is connected.
import { EVENT, PAD_FULL } from "./constants.js";
import { flyover, onReleaseAll, send, sendInput } from "./state.js";

// After the program has ended, a new press of the bottom button or Start
// flies again (not the Start that ended it, still held).
const FLY_AGAIN_BUTTONS = [0, 9];

const sent = new Map(); // pad index -> { buttons, axes } as the program has them
const wasPressed = new Map(); // pad index -> the fly-again buttons pressed at the last look
let polling = false;

const scaled = (value) => Math.max(-PAD_FULL, Math.min(PAD_FULL, Math.round((value || 0) * PAD_FULL)));

// What changed since the last look. While the program has ended nothing
// goes to it, but the pad's state is taken as sent: a button held when
// the next run starts (the one that flew again) holds nothing there.
function read(pad) {
    let known = sent.get(pad.index);
    if (!known) sent.set(pad.index, (known = { buttons: [], axes: [] }));
    pad.buttons.forEach((button, index) => {
        const value = scaled(button?.value);
        if (known.buttons[index] === value) return;
        known.buttons[index] = value;
        sendInput(EVENT.padButton, index, pad.index, value);
    });
    pad.axes.forEach((axis, index) => {
        const value = scaled(axis);
        if (known.axes[index] === value) return;
        known.axes[index] = value;
        sendInput(EVENT.padAxis, index, pad.index, value);
    });
}

function flyAgain(pad) {
    const before = wasPressed.get(pad.index) || [];
    const now = FLY_AGAIN_BUTTONS.map((index) => !!pad.buttons[index]?.pressed);
    wasPressed.set(pad.index, now);
    const again = document.getElementById("again");
    if (!flyover.ended || again.hidden) return;
    if (FLY_AGAIN_BUTTONS.some((index, i) => now[i] && !before[i])) again.click();
}

function poll() {
    const pads = Array.from(navigator.getGamepads?.() || []).filter(
        (pad) => pad && pad.connected && pad.mapping === "standard",
    );
    const present = new Set(pads.map((pad) => pad.index));
    for (const index of sent.keys()) {
        if (present.has(index)) continue;
        sent.delete(index);
        send(EVENT.padGone, 0, index);
    }
    for (const index of wasPressed.keys()) if (!present.has(index)) wasPressed.delete(index);
    for (const pad of pads) {
        read(pad);
        flyAgain(pad);
    }
    polling = pads.length > 0;
    if (polling) requestAnimationFrame(poll);
}

function startPolling() {
    if (polling) return;
    polling = true;
    requestAnimationFrame(poll);
}
// Polling notices a pad that has gone, and the program lets go of its keys.
window.addEventListener("gamepadconnected", startPolling);
// The program let go of every pad's keys: the next look sends them afresh.
onReleaseAll(() => sent.clear());
