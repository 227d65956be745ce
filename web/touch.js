// Touch controls: a thumb stick for turning (left, right) and speed (up,
// down), and buttons for climbing, tilting and stopping. The stick is a pad
// of its own to the program and each button a holder of its key (what
// holds which key is the program's: web/front/page_input.h), so a touch
// flight records and replays as a keyed one. They show on a touch screen,
// or from the first touch on one the browser did not tell of.
import { EVENT, KEY_CODES, PAD_FULL, TOUCH_STICK_PAD } from "./constants.js";
import { onReleaseAll, sendInput } from "./state.js";
import { closeHelp } from "./keyboard.js";

const controls = document.getElementById("touch");
const stick = document.getElementById("stick");
const knob = document.getElementById("knob");

function showControls() {
    controls.hidden = false;
    document.body.classList.add("touch");
}
if (navigator.maxTouchPoints > 0 || matchMedia("(any-pointer: coarse)").matches) showControls();
// After the touch's own click, which the new layout would move elsewhere.
window.addEventListener(
    "pointerup",
    (event) => {
        if (event.pointerType === "touch" && controls.hidden) setTimeout(showControls, 0);
    },
    true,
);
controls.addEventListener("contextmenu", (event) => event.preventDefault());

// The stick: a finger's place from its centre, as far as its rim, is its
// axes (the standard layout's left stick, down positive).
let stickPointer = null;
const sent = [0, 0];
function sendStick(x, y) {
    [x, y].forEach((value, axis) => {
        const scaled = Math.round(value * PAD_FULL);
        if (scaled === sent[axis]) return;
        sent[axis] = scaled;
        sendInput(EVENT.padAxis, axis, TOUCH_STICK_PAD, scaled);
    });
}
function moveStick(event) {
    const box = stick.getBoundingClientRect();
    const radius = box.width / 2;
    let x = (event.clientX - box.left - radius) / radius;
    let y = (event.clientY - box.top - radius) / radius;
    const length = Math.hypot(x, y);
    if (length > 1) {
        x /= length;
        y /= length;
    }
    knob.style.transform = `translate(calc(-50% + ${x * radius * 0.7}px), calc(-50% + ${y * radius * 0.7}px))`;
    sendStick(x, y);
}
function releaseStick() {
    stickPointer = null;
    knob.style.transform = "";
    sendStick(0, 0);
}
stick.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    if (stickPointer !== null) return;
    stickPointer = event.pointerId;
    stick.setPointerCapture(event.pointerId);
    closeHelp();
    moveStick(event);
});
stick.addEventListener("pointermove", (event) => {
    if (event.pointerId === stickPointer) moveStick(event);
});
for (const end of ["pointerup", "pointercancel", "lostpointercapture"]) {
    stick.addEventListener(end, (event) => {
        if (event.pointerId === stickPointer) releaseStick();
    });
}

// A button holds its key while a finger is on it. A tap shorter than a
// frame still counts: the program sees the press before the release.
const buttons = Array.from(controls.querySelectorAll(".touch-button"));
const fingers = new Map(buttons.map((button) => [button, new Set()]));
// Each button is a holder of its own (the page's keyboard is 0).
const holder = (button) => buttons.indexOf(button) + 1;
function sendButton(kind, button) {
    sendInput(kind, KEY_CODES[button.dataset.code], holder(button));
}
function pressButton(button, event) {
    event.preventDefault();
    const on = fingers.get(button);
    on.add(event.pointerId);
    button.setPointerCapture(event.pointerId);
    button.classList.add("down");
    closeHelp();
    if (on.size === 1) sendButton(EVENT.keyDown, button);
}
function liftButton(button, event) {
    const on = fingers.get(button);
    if (!on.delete(event.pointerId) || on.size > 0) return;
    button.classList.remove("down");
    sendButton(EVENT.keyUp, button);
}
for (const button of buttons) {
    button.addEventListener("pointerdown", (event) => pressButton(button, event));
    for (const end of ["pointerup", "pointercancel", "lostpointercapture"]) {
        button.addEventListener(end, (event) => liftButton(button, event));
    }
}

// The program lets go of everything: so do the controls.
onReleaseAll(() => {
    stickPointer = null;
    knob.style.transform = "";
    sent.fill(0);
    for (const button of buttons) {
        fingers.get(button).clear();
        button.classList.remove("down");
    }
});

// Which side the stick is on and how large the controls are, as the user
// left them last (kept in this browser).
const LAYOUT_KEY = "flyover.touchLayout";
const SIZES = [
    { name: "small", scale: 0.8 },
    { name: "medium", scale: 1 },
    { name: "large", scale: 1.25 },
];
function readLayout() {
    try {
        const kept = JSON.parse(localStorage.getItem(LAYOUT_KEY)) ?? {};
        return {
            stickRight: kept.stickRight === true,
            size: SIZES.some((size) => size.name === kept.size) ? kept.size : "medium",
        };
    } catch {
        return { stickRight: false, size: "medium" };
    }
}
let layout = readLayout();
const sideButton = document.getElementById("stick-side");
const sizeButton = document.getElementById("control-size");
function showLayout() {
    document.body.classList.toggle("stick-right", layout.stickRight);
    const size = SIZES.find((each) => each.name === layout.size);
    document.documentElement.style.setProperty("--control-scale", String(size.scale));
    sideButton.textContent = layout.stickRight ? "Stick left" : "Stick right";
    sizeButton.textContent = "Controls: " + size.name;
}
function changeLayout(change) {
    layout = { ...layout, ...change };
    try {
        localStorage.setItem(LAYOUT_KEY, JSON.stringify(layout));
    } catch {
        // storage refused (a private window): the choice lasts this visit
    }
    showLayout();
}
sideButton.addEventListener("click", () => changeLayout({ stickRight: !layout.stickRight }));
sizeButton.addEventListener("click", () => {
    const at = SIZES.findIndex((size) => size.name === layout.size);
    changeLayout({ size: SIZES[(at + 1) % SIZES.length].name });
});
showLayout();
