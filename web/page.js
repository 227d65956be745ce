// The page around the program: its buttons, the picture's place, and the
// service worker. Each part is a module of its own: state.js (what they
// share), program.js (the program's side), keyboard.js, touch.js,
// gamepad.js (input), maps.js, share.js, clips.js; constants.js is
// written by the build from the C++.
import { EVENT, SHOWN, START } from "./constants.js";
import { canvas, flyover, send } from "./state.js";
import { browserModule, loadProgram, requestKeyScriptFile, start } from "./program.js";
import { share } from "./share.js";
import { toggleHelp } from "./keyboard.js";
import "./touch.js";
import "./gamepad.js";
import "./maps.js";

document.getElementById("again").addEventListener("click", () => {
    canvas.focus();
    start(START.again);
});
document.getElementById("shot").addEventListener("click", () => send(EVENT.screenshot));
// The picture as shown, at 4:3: the program draws it (host/screen/aspect.h).
document.getElementById("shot-4x3").addEventListener("click", () => send(EVENT.picture4x3));
// After the end there is nothing to record (the next run would take the press).
document.getElementById("record").addEventListener("click", () => {
    if (!flyover.ended) send(EVENT.record);
});
document.getElementById("keys").addEventListener("click", () => requestKeyScriptFile());
document.getElementById("share").addEventListener("click", () => share());
document.getElementById("new-terrain").addEventListener("click", () => {
    // A new page over a seed of its own: every run of it flies that terrain.
    const next = new URLSearchParams(location.search);
    next.set("seed", String(crypto.getRandomValues(new Uint32Array(1))[0]));
    next.delete("keys");
    location.assign(location.pathname + "?" + next.toString());
});
// Fullscreen where the browser has it; a phone turns to landscape there
// if it lets the page say so.
const fullButton = document.getElementById("full");
fullButton.hidden = !document.fullscreenEnabled;
fullButton.addEventListener("click", async () => {
    if (document.fullscreenElement) {
        await document.exitFullscreen().catch(() => {});
        return;
    }
    try {
        await document.documentElement.requestFullscreen({ navigationUI: "hide" });
        if (document.body.classList.contains("touch")) await screen.orientation?.lock?.("landscape");
    } catch {
        // the browser said no: the page stays as it is
    }
});
// A button keeps no focus: Space and Enter are the program's, not its.
for (const button of document.querySelectorAll("button")) button.addEventListener("click", () => button.blur());
document.getElementById("help-button").addEventListener("click", () => toggleHelp());
// In landscape on a touch screen the bar is a menu over the picture.
const menuButton = document.getElementById("menu");
menuButton.addEventListener("click", (event) => {
    event.stopPropagation();
    const open = document.body.classList.toggle("menu-open");
    menuButton.setAttribute("aria-expanded", String(open));
});

// The picture at 4:3 (its shape as shown, from the program), as large as
// its box allows, letterboxed.
const stage = document.getElementById("stage");
function fit() {
    const box = stage.getBoundingClientRect();
    const width = Math.min(Math.floor(box.width), Math.round((box.height * SHOWN.width) / SHOWN.height));
    canvas.style.width = width + "px";
    canvas.style.height = Math.min(Math.floor(box.height), Math.round((width * SHOWN.height) / SHOWN.width)) + "px";
}
// The box changes with the window, fullscreen, the help and the bar.
new ResizeObserver(fit).observe(stage);
window.Module.page.showBlank();

// Once visited, the page flies again with no network (sw.js keeps its
// files, the module this browser runs among them). A new version the
// worker has kept whole waits for a page to start: this page asks for it
// and loads afresh from it, before it has loaded anything more, so that no
// page mixes two versions' files.
const worker = navigator.serviceWorker;
const hadWorker = !!worker?.controller;
let updating = false;
worker?.addEventListener("controllerchange", () => {
    // Another page took a new version while this one was still loading.
    if (hadWorker && !updating && flyover.runtimeMs === null) location.reload();
});
async function takeWaitingVersion() {
    if (!hadWorker) return false;
    const registration = await worker.getRegistration();
    const waiting = registration?.waiting;
    if (waiting) {
        updating = true;
        waiting.postMessage("take over");
        // Once it serves pages (its old cache gone), this one loads afresh.
        const serving = () => waiting.state === "activated" && worker.controller === waiting;
        if (serving()) location.reload();
        else waiting.addEventListener("statechange", () => serving() && location.reload());
        worker.addEventListener("controllerchange", () => serving() && location.reload());
        return true;
    }
    // A new version took over while this page came (its last page went):
    // this page is the old one's. Once only, should the worker not know.
    const ours = (await (await fetch("served-by-this-version")).text()) === "yes";
    const last = Number(sessionStorage.getItem("flyover-reloaded") || 0);
    if (ours || Date.now() - last < 10000) return false;
    sessionStorage.setItem("flyover-reloaded", String(Date.now()));
    location.reload();
    return true;
}
(worker ? takeWaitingVersion().catch(() => false) : Promise.resolve(false)).then((reloading) => {
    // A new version that does not take over in time: this one flies.
    if (reloading) {
        setTimeout(() => {
            updating = false;
            loadProgram();
        }, 10000);
    } else loadProgram();
});
if (worker) {
    window.addEventListener("load", () => {
        worker
            .register(`sw.js?module=${browserModule}`, { updateViaCache: "none" })
            .then(() => worker.ready)
            .then(() => {
                flyover.offlineReady = true;
            })
            .catch((error) => console.warn("no service worker: " + error.message));
    });
}
