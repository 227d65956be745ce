// The page around the program: its buttons and the service worker. Each
// part is a module of its own: state.js (what they share), program.js (the
// program's side), view.js (the picture's place and its two views),
// keyboard.js, touch.js, gamepad.js (input), maps.js, share.js, clips.js;
// constants.js is written by the build from the C++.
import { EVENT, START } from "./constants.js";
import { canvas, flyover, send } from "./state.js";
import { browserModule, loadProgram, requestKeyScriptFile, start } from "./program.js";
import { share } from "./share.js";
import { closeHelp, toggleHelp } from "./keyboard.js";
import "./touch.js";
import "./gamepad.js";
import "./maps.js";
import "./view.js";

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
// if it lets the page say so. Where it has not (some phones), the picture
// and the controls take the whole page instead.
const fullButton = document.getElementById("full");
function fillPage(on) {
    document.body.classList.toggle("filled", on);
    fullButton.textContent = on ? "Leave full screen" : "Fullscreen";
    if (on) closeHelp();
}
fullButton.addEventListener("click", async () => {
    if (!document.fullscreenEnabled) {
        fillPage(!document.body.classList.contains("filled"));
        return;
    }
    if (document.fullscreenElement) {
        await document.exitFullscreen().catch(() => {});
        return;
    }
    try {
        await document.documentElement.requestFullscreen({ navigationUI: "hide" });
    } catch {
        fillPage(true); // the browser said no: the page fills itself
        return;
    }
    if (document.body.classList.contains("touch")) await screen.orientation?.lock?.("landscape")?.catch(() => {});
});
// In the background the flight stands still, as a minimised window's does:
// brought back, it goes on from where it was.
document.addEventListener("visibilitychange", () => send(EVENT.visibility, 0, 0, document.hidden ? 0 : 1));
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
