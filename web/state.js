// What every part of the page shares: window.flyover (what tests and the
// curious can look at), the URL's settings, the canvas and the status
// line, downloads, and the queue of events to the program (their kinds in
// web/front/page.h, reaching here as constants.js).
import { EVENT } from "./constants.js";

export const WIDTH = 320;
export const HEIGHT = 200;

export const canvas = document.getElementById("picture");
export const context = canvas.getContext("2d", { alpha: false });
export const endedBox = document.getElementById("ended");
const statusLine = document.getElementById("status");

function saveFile(blob, name) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// The events the program takes, each [kind, argument, holder, value], and
// the program's wait, which the next one ends.
export const events = [];
let wake = null;
export function setWake(resume) {
    wake = resume;
}
export function send(kind, argument = 0, holder = 0, value = 0) {
    events.push([kind, argument | 0, holder | 0, value | 0]);
    if (wake) wake();
}
// What the user presses goes nowhere once the program has ended: the
// next run would take it.
export function sendInput(kind, argument, holder, value) {
    if (endedBox.hidden) send(kind, argument, holder, value);
}

export function readText(path) {
    try {
        return window.Module.FS.readFile(path, { encoding: "utf8" });
    } catch {
        return null;
    }
}

export const flyover = {
    frames: 0, // frames presented in this run
    heading: 0,
    autopilot: 1,
    ended: false,
    status: null, // the program's exit status once it ended
    runs: 0, // runs begun
    held: 0, // the frame held on, with ?hold
    firstFrameMs: null, // from navigation start to the first picture
    runtimeMs: null, // from navigation start to the program's start
    notices: [],
    keyScript: "", // the key script of the last flight, as far as it went
    walk: null, // the renderer's walk the program took ("WASM SIMD", "plain")
    endedMs: null, // from navigation start to the end of the last run
    offlineReady: false, // the service worker keeps the page for flying with no network
    recording: false, // a clip (F10, Record) is being recorded
    view: null, // the view shown ("exact", "smooth"), once the program has said
    viewPictures: 0, // the smooth view's pictures shown
    trace() {
        return readText("/trace.txt");
    },
    // The canvas as the page shows it, RGBA.
    capture() {
        return Array.from(context.getImageData(0, 0, WIDTH, HEIGHT).data);
    },
    goOn() {
        send(EVENT.goOn);
    },
    requestKeyScript() {
        send(EVENT.keyScript);
    },
    terrain: "built-in", // what the flight flies over: "built-in", "seed N", "map files A and B"
    replayUntil: 0, // a shared flight's last frame, replayed before the controls are the user's
    flight: null, // the flight so far as a link carries it: { script, frames }
    shareLink: null, // the last link Share gave
    download: saveFile, // how a file is offered (tests catch the files here)
};
window.flyover = flyover;

export function download(blob, name) {
    flyover.download(blob, name);
}

export function showStatus(text, problem) {
    statusLine.textContent = text;
    statusLine.classList.toggle("problem", !!problem);
}

// Each part that holds input state resets it when the page lets go of
// every key (the program lets go of them all then).
const resets = [];
export function onReleaseAll(reset) {
    resets.push(reset);
}
export function releaseAll() {
    resets.forEach((reset) => reset());
    send(EVENT.releaseAll);
}

// The view the user chose last (the Smooth view button, F2), for the next visit.
const VIEW_KEY = "flyover-view";
export function rememberView(name) {
    try {
        localStorage.setItem(VIEW_KEY, name);
    } catch {
        // no storage for the page: the next visit starts in the exact view
    }
}
function rememberedView() {
    try {
        return localStorage.getItem(VIEW_KEY);
    } catch {
        return null;
    }
}

// Shares waiting for the program's key script.
export const keyScriptWaiters = [];

// The URL's settings as the program's arguments (web/main.cpp):
//   ?clock=virtual   one tick per frame, no waiting, as flyover --headless
//   &frames=N        press Escape after frame N
//   &keys=TEXT       a key script (as for flyover --keys)
//   &trace=1         keep the trace; window.flyover.trace() gives it
//   &hold=N          (virtual clock) stop on frame N until flyover.goOn()
//   &walk=plain      the module without SIMD (the plain walk), as a browser
//                    without WebAssembly SIMD gets
//   &view=smooth     the view to start in, exact or smooth (otherwise the one
//                    chosen last)
//   ?seed=N          fly over the generator's terrain of seed N
//   #flight=N.DATA   a shared flight: its key script (deflate, base64url),
//                    replayed to frame N before the controls are the user's
export const params = new URLSearchParams(location.search);
export const settings = [];
if (params.get("clock") === "virtual") settings.push("--virtual");
for (const name of ["frames", "hold"]) {
    if (params.has(name)) settings.push("--" + name, params.get(name));
}
// The script is the file "keys" in the program's directory, so that a
// problem with it is named for the setting.
if (params.has("keys")) settings.push("--keys", "keys");
if (params.get("trace") === "1") settings.push("--trace", "/trace.txt");
const view = params.has("view") ? params.get("view") : rememberedView();
if (params.has("view") || view === "smooth") settings.push("--view", view);
if (params.has("seed")) {
    settings.push("--seed", params.get("seed"));
    flyover.terrain = "seed " + params.get("seed");
}
