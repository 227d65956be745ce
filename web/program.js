// The page's side of the program (web/front/front_end.cpp and web/main.cpp,
// which call `Module.page` through web/page_browser.cpp): the picture, the
// program's waits and turns, what it tells of each frame and run, the maps
// it is offered, and the module itself, loaded with or without SIMD.
import { EVENT, START } from "./constants.js";
import {
    WIDTH,
    HEIGHT,
    context,
    endedBox,
    events,
    flyover,
    keyScriptWaiters,
    params,
    send,
    setWake,
    settings,
    showStatus,
} from "./state.js";
import { startVideo, stopVideo } from "./clips.js";
import { downloadKeyScript, takeSharedFlight } from "./share.js";
import { replaying, showFrame } from "./replay.js";

const image = context.createImageData(WIDTH, HEIGHT);
const recordButton = document.getElementById("record");

// The built-in terrain, packed at build time, fetched and inflated while
// the module loads (loadProgram); the program generates it where this
// gives nothing.
let builtinTerrain = null;
function fetchBuiltinTerrain() {
    if (typeof DecompressionStream === "undefined") return Promise.resolve(null);
    return fetch("builtin-terrain.bin")
        .then((response) =>
            response.ok
                ? new Response(response.body.pipeThrough(new DecompressionStream("deflate"))).arrayBuffer()
                : null,
        )
        .catch(() => null);
}

// A wait of no time (the virtual clock's turn) is a message the page posts
// to itself: a timeout set from a timeout's callback waits at least 4 ms once
// they nest, which took a tenth of a virtual-clock run.
const turns = new MessageChannel();
let turn = { id: 0, done: null };
turns.port1.onmessage = (message) => {
    if (message.data === turn.id) turn.done?.();
};

let startRun = null;
let keysWanted = false;
let pendingMaps = null; // offered maps not yet flown, in the order they fly
let pendingWarning = ""; // what the program said of them

function notice(text) {
    pendingMaps = null;
    flyover.notices.push(text);
    showStatus(text, true);
}

const page = {
    events,
    offeredMaps: ["", ""],
    offeredDropped: false,
    show(rgba) {
        image.data.set(rgba);
        context.putImageData(image, 0, 0);
        if (flyover.firstFrameMs === null) flyover.firstFrameMs = performance.now();
    },
    showBlank() {
        context.fillStyle = "#000";
        context.fillRect(0, 0, context.canvas.width, context.canvas.height);
    },
    wait(ms) {
        return new Promise((resolve) => {
            let timer = null;
            const done = () => {
                clearTimeout(timer);
                turn.done = null;
                setWake(null);
                resolve();
            };
            if (ms > 0) {
                timer = setTimeout(done, ms);
            } else {
                turn = { id: turn.id + 1, done };
                turns.port2.postMessage(turn.id);
            }
            setWake(done);
        });
    },
    presented(frame, heading, autopilot) {
        if (frame === 1) {
            flyover.runs++;
            flyover.held = 0;
            if (pendingMaps) {
                const flying = "flying over " + pendingMaps.join(" and ");
                showStatus(pendingWarning || flying, !!pendingWarning);
                flyover.terrain = "map files " + pendingMaps.join(" and ");
            } else if (flyover.runs === 1 && flyover.terrain.startsWith("seed ")) {
                showStatus(`Flying over generated terrain (${flyover.terrain}); New terrain for another.`, false);
            }
            pendingMaps = null;
        }
        flyover.frames = frame;
        showFrame(frame);
        flyover.heading = heading;
        flyover.autopilot = autopilot;
    },
    held(frame) {
        flyover.held = frame;
    },
    notice,
    mapsTaken(height, color, warning) {
        pendingMaps = [height, color];
        pendingWarning = warning;
        if (warning) flyover.notices.push(warning);
    },
    offerFile(path, name) {
        const bytes = window.Module.FS.readFile(path);
        flyover.download(new Blob([bytes], { type: name.endsWith(".gif") ? "image/gif" : "image/png" }), name);
    },
    recording(on) {
        flyover.recording = on;
        recordButton.textContent = on ? "Stop recording" : "Record";
        recordButton.classList.toggle("on", on);
        if (on) startVideo();
        else stopVideo();
    },
    offerKeys(text) {
        flyover.keyScript = text;
        if (keysWanted) {
            keysWanted = false;
            downloadKeyScript(text);
        }
    },
    // What a link to the flight so far carries (after offerKeys).
    offerFlight(script, frames) {
        flyover.flight = { script, frames };
        keyScriptWaiters.splice(0).forEach((resolve) => resolve(flyover.flight));
    },
    replaying,
    walk(name) {
        flyover.walk = name;
    },
    // Maps offered as the run ended are the next run's.
    waitForStart() {
        const offered = events.findIndex(([kind]) => kind === EVENT.maps);
        if (offered >= 0) {
            events.splice(offered, 1);
            return Promise.resolve(START.offeredMaps);
        }
        return new Promise((resolve) => {
            startRun = resolve;
        });
    },
    ended(status) {
        flyover.endedMs = performance.now();
        flyover.ended = true;
        flyover.status = status;
        const reason = flyover.notices.at(-1) || "";
        document.getElementById("ended-text").textContent =
            status === 0
                ? "The program has ended."
                : status === 2
                  ? "The page's URL settings are wrong: " + reason
                  : "The program could not fly: " + reason;
        document.getElementById("again").hidden = status === 2; // the same settings would fail again
        endedBox.hidden = false;
        document.getElementById("again").focus();
    },
};

// The next run, once the program waits for one.
export function start(why) {
    if (!startRun) return false;
    endedBox.hidden = true;
    flyover.ended = false;
    flyover.status = null;
    const go = startRun;
    startRun = null;
    go(why);
    return true;
}

// A pair of map files in the program's offer folder: dropped together (the
// program puts them in order) or chosen as the height and colour map.
export function offerMaps(names, dropped) {
    page.offeredMaps = names;
    page.offeredDropped = dropped;
    pendingMaps = names;
    pendingWarning = "";
    showStatus("checking " + names.join(" and ") + " ...");
    // After a run has ended they start the next one themselves.
    if (!start(START.offeredMaps)) send(EVENT.maps);
}
export { notice };

// The key script flown so far, downloaded once the program gives it.
export function requestKeyScriptFile() {
    if (flyover.ended) {
        downloadKeyScript(flyover.keyScript);
    } else {
        keysWanted = true;
        send(EVENT.keyScript);
    }
}

window.Module = {
    page,
    arguments: settings,
    print(text) {
        console.log(text);
    },
    printErr(text) {
        // The program's and the host's one-line messages ("flyover: ...").
        console.warn(text);
        const line = text.replace(/^flyover: /, "");
        const builtIn = /built-in terrain \(seed (\d+)\)/.exec(line);
        // A notice already shown (a damaged link) stays.
        if (builtIn && !flyover.notices.length) {
            showStatus(
                `Flying over the built-in terrain (seed ${builtIn[1]}); choose maps to fly over your own.`,
                false,
            );
        } else if (!builtIn) {
            if (/shared flight/.test(line)) flyover.replayUntil = 0; // the program would not replay it
            notice(line);
        }
    },
    preRun: [
        () => {
            const { FS } = window.Module;
            FS.mkdir("/maps");
            if (params.has("keys")) FS.writeFile("/maps/keys", params.get("keys"));
            window.Module.addRunDependency("builtin-terrain");
            builtinTerrain.then((bytes) => {
                if (bytes) FS.writeFile("/builtin-terrain", new Uint8Array(bytes));
                window.Module.removeRunDependency("builtin-terrain");
            });
            takeSharedFlight(notice);
        },
    ],
    onRuntimeInitialized() {
        flyover.runtimeMs = performance.now();
    },
    onAbort(what) {
        notice("the program stopped: " + what);
    },
};

// The module with WebAssembly SIMD (the wide walk) where the browser
// validates a SIMD instruction, otherwise the plain one: the one the
// service worker keeps (?walk=plain asks for the plain one all the same).
// prettier-ignore
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0,
                                   65, 0, 253, 15, 11]); // () -> v128 { i8x16.splat(i32.const 0) }
export const browserModule = WebAssembly.validate(SIMD_PROBE) ? "flyover-simd" : "flyover";
export function loadProgram() {
    builtinTerrain = fetchBuiltinTerrain();
    const program = document.createElement("script");
    program.src = (params.get("walk") === "plain" ? "flyover" : browserModule) + ".js";
    program.async = true;
    document.body.appendChild(program);
}
