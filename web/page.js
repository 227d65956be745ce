// The page around the program: the canvas, the keys the page holds (from
// the keyboard, touch.js and gamepad.js), map files, downloads, and the
// settings from the URL. The program makes its calls of `Module.page` in
// web/page_browser.cpp, for web/front/front_end.cpp.
//
// URL settings (for tests and shared flights):
//   ?clock=virtual   one tick per frame, no waiting, as flyover --headless
//   &frames=N        press Escape after frame N
//   &keys=TEXT       a key script (as for flyover --keys)
//   &trace=1         keep the trace; window.flyover.trace() gives it
//   &hold=N          (virtual clock) stop on frame N until flyover.goOn()
//   &walk=plain      the module without SIMD (the plain walk), as a browser
//                    without WebAssembly SIMD gets
//   ?seed=N          fly over the generator's terrain of seed N
//   #flight=N.DATA   a shared flight: its key script (deflate, base64url),
//                    replayed to frame N before the controls are the user's
"use strict";

const EVENT = { keyDown: 1, keyUp: 2, releaseAll: 3, screenshot: 4, keyScript: 5, maps: 6, goOn: 7, record: 8 };
// Why the next run starts (web/main.cpp has the same numbers).
const START = { again: 0, offeredMaps: 1 };
const WIDTH = 320, HEIGHT = 200;

const canvas = document.getElementById("picture");
const context = canvas.getContext("2d", { alpha: false });
const image = context.createImageData(WIDTH, HEIGHT);
const statusLine = document.getElementById("status");
const help = document.getElementById("help");
const endedBox = document.getElementById("ended");

// What tests and the curious can look at: window.flyover.
const flyover = {
  frames: 0,          // frames presented in this run
  heading: 0,
  autopilot: 1,
  ended: false,
  status: null,       // the program's exit status once it ended
  runs: 0,           // runs begun
  held: 0,            // the frame held on, with ?hold
  firstFrameMs: null, // from navigation start to the first picture
  runtimeMs: null,    // from navigation start to the program's start
  notices: [],
  keyScript: "",      // the key script of the last flight, as far as it went
  walk: null,         // the renderer's walk the program took ("WASM SIMD", "plain")
  endedMs: null,      // from navigation start to the end of the last run
  offlineReady: false, // the service worker keeps the page for flying with no network
  recording: false,   // a clip (F10, Record) is being recorded
  trace() { return readText("/trace.txt"); },
  // The canvas as the page shows it, RGBA.
  capture() { return Array.from(context.getImageData(0, 0, WIDTH, HEIGHT).data); },
  goOn() { send(EVENT.goOn); },
  requestKeyScript() { send(EVENT.keyScript); },
  terrain: "built-in", // what the flight flies over: "built-in", "seed N", "map files A and B"
  replayUntil: 0,      // a shared flight's last frame, replayed before the controls are the user's
  shareLink: null,     // the last link Share gave
  share: () => share(),
};
window.flyover = flyover;

const params = new URLSearchParams(location.search);
const settings = [];
if (params.get("clock") === "virtual") settings.push("--virtual");
for (const name of ["frames", "hold"]) {
  if (params.has(name)) settings.push("--" + name, params.get(name));
}
// The script is the file "keys" in the program's directory, so that a
// problem with it is named for the setting.
if (params.has("keys")) settings.push("--keys", "keys");
if (params.get("trace") === "1") settings.push("--trace", "/trace.txt");
if (params.has("seed")) {
  settings.push("--seed", params.get("seed"));
  flyover.terrain = "seed " + params.get("seed");
}

// The built-in terrain, packed at build time, fetched and inflated while
// the module loads; the program generates it where this gives nothing.
const builtinTerrain = typeof DecompressionStream === "undefined" ? Promise.resolve(null) :
  fetch("builtin-terrain.bin")
    .then((response) => response.ok ?
      new Response(response.body.pipeThrough(new DecompressionStream("deflate"))).arrayBuffer() : null)
    .catch(() => null);

function readText(path) {
  try { return Module.FS.readFile(path, { encoding: "utf8" }); } catch (e) { return null; }
}

function download(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function showStatus(text, problem) {
  statusLine.textContent = text;
  statusLine.classList.toggle("problem", !!problem);
}

// A wait of no time (the virtual clock's turn) is a message the page posts
// to itself: a timeout set from a timeout's callback waits at least 4 ms once
// they nest, which took a tenth of a virtual-clock run.
const turns = new MessageChannel();
let turn = { id: 0, done: null };
turns.port1.onmessage = (message) => { if (message.data === turn.id) turn.done?.(); };

// The page's side of web/front/front_end.cpp.
let wake = null;
let startRun = null;
let keysWanted = false;
let pendingMaps = null;  // offered maps not yet flown
const page = {
  events: [],
  offeredMaps: ["", ""],
  show(rgba) {
    image.data.set(rgba);
    context.putImageData(image, 0, 0);
    if (flyover.firstFrameMs === null) flyover.firstFrameMs = performance.now();
  },
  showBlank() {
    context.fillStyle = "#000";
    context.fillRect(0, 0, WIDTH, HEIGHT);
  },
  wait(ms) {
    return new Promise((resolve) => {
      let timer = null;
      const done = () => {
        clearTimeout(timer);
        wake = turn.done = null;
        resolve();
      };
      if (ms > 0) {
        timer = setTimeout(done, ms);
      } else {
        turn = { id: turn.id + 1, done };
        turns.port2.postMessage(turn.id);
      }
      wake = done;
    });
  },
  presented(frame, heading, autopilot) {
    if (frame === 1) {
      flyover.runs++;
      flyover.held = 0;
      if (pendingMaps) {
        showStatus("flying over " + pendingMaps.join(" and "), false);
        flyover.terrain = "map files " + pendingMaps.join(" and ");
      } else if (flyover.runs === 1 && flyover.terrain.startsWith("seed ")) {
        showStatus(`Flying over generated terrain (${flyover.terrain}); New terrain for another.`, false);
      }
      pendingMaps = null;
      if (flyover.replayUntil) showStatus(`Replaying a shared flight to frame ${flyover.replayUntil}; then the controls are yours.`, false);
    }
    // Keys held through the replay went nowhere: they start afresh.
    if (flyover.replayUntil && frame === flyover.replayUntil + 1) {
      releaseAllKeys();
      showStatus("The shared flight is replayed: the controls are yours.", false);
    }
    flyover.frames = frame;
    flyover.heading = heading;
    flyover.autopilot = autopilot;
  },
  held(frame) { flyover.held = frame; },
  notice(text) {
    pendingMaps = null;
    flyover.notices.push(text);
    showStatus(text, true);
  },
  offerFile(path, name) {
    const bytes = Module.FS.readFile(path);
    download(new Blob([bytes], { type: name.endsWith(".gif") ? "image/gif" : "image/png" }), name);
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
    flyover.keyScriptFrames = flyover.frames;
    if (keysWanted) {
      keysWanted = false;
      downloadKeyScript(text);
    }
    keyScriptWaiters.splice(0).forEach((resolve) => resolve(text));
  },
  walk(name) { flyover.walk = name; },
  // Maps offered as the run ended are the next run's.
  waitForStart() {
    const offered = page.events.findIndex(([kind]) => kind === EVENT.maps);
    if (offered >= 0) {
      page.events.splice(offered, 1);
      return Promise.resolve(START.offeredMaps);
    }
    return new Promise((resolve) => { startRun = resolve; });
  },
  ended(status) {
    flyover.endedMs = performance.now();
    flyover.ended = true;
    flyover.status = status;
    const reason = flyover.notices.at(-1) || "";
    document.getElementById("ended-text").textContent =
      status === 0 ? "The program has ended." :
      status === 2 ? "The page's URL settings are wrong: " + reason : "The program could not fly: " + reason;
    document.getElementById("again").hidden = status === 2;  // the same settings would fail again
    endedBox.hidden = false;
    document.getElementById("again").focus();
  },
};

function send(kind, argument) {
  page.events.push([kind, argument | 0]);
  if (wake) wake();
}

// The next run, once the program waits for one.
function start(why) {
  if (!startRun) return false;
  endedBox.hidden = true;
  flyover.ended = false;
  flyover.status = null;
  const go = startRun;
  startRun = null;
  go(why);
  return true;
}

// The keys the page holds down, by KeyboardEvent.code, each with its
// holders: the keyboard, a touch control, a gamepad's input. A key held by
// two of them goes up when both have let go. The program gets presses and
// releases only, as from a keyboard: it repeats and records them itself.
const holders = new Map();
const onReleaseAll = [];  // the inputs' own resets
function holdKey(code, holder, down) {
  const usage = USB_USAGE[code];
  if (!usage) return;
  let held = holders.get(code);
  if (!held) holders.set(code, (held = new Set()));
  if (down && (held.has(holder) || !endedBox.hidden)) return;
  const was = held.size > 0;
  if (down) held.add(holder);
  else held.delete(holder);
  if (was !== held.size > 0) send(down ? EVENT.keyDown : EVENT.keyUp, usage);
}
function releaseAllKeys() {
  holders.clear();
  onReleaseAll.forEach((reset) => reset());
  send(EVENT.releaseAll);
}

// A stick or trigger as a key: pressed past half way, let go below a
// third, so a value near the edge does not chatter (as the native window's
// gamepads). `amount` runs from 0 (at rest) to 1 (all the way).
const PRESS_AT = 0.5, RELEASE_BELOW = 1 / 3;
function holdByAmount(code, holder, amount) {
  const held = holders.get(code)?.has(holder);
  if (!held && amount >= PRESS_AT) holdKey(code, holder, true);
  else if (held && amount < RELEASE_BELOW) holdKey(code, holder, false);
}

// The help, beside or below the picture. A key that closes it goes no
// further: Escape there closes the help, not the program.
const swallowed = new Set();
function setHelp(open) {
  help.hidden = !open;
  document.body.classList.toggle("help-open", open);
}
function closeHelp() { setHelp(false); }

// Keys by position; the keyboard's own repeats are the program's business.
window.addEventListener("keydown", (event) => {
  if (PROGRAM_KEYS.has(event.code)) event.preventDefault();
  if (event.repeat) return;
  if (!help.hidden) {
    closeHelp();
    swallowed.add(event.code);
    return;
  }
  holdKey(event.code, "keyboard", true);
});
window.addEventListener("keyup", (event) => {
  if (PROGRAM_KEYS.has(event.code)) event.preventDefault();
  if (swallowed.delete(event.code)) return;
  holdKey(event.code, "keyboard", false);
});
window.addEventListener("blur", () => {
  swallowed.clear();
  releaseAllKeys();
});
document.addEventListener("click", (event) => {
  if (!event.target.closest("#bar")) closeHelp();
});

document.getElementById("again").addEventListener("click", () => {
  canvas.focus();
  start(START.again);
});
document.getElementById("shot").addEventListener("click", () => send(EVENT.screenshot));
document.getElementById("shot-4x3").addEventListener("click", () => savePictureAsShown());
const recordButton = document.getElementById("record");
// After the end there is nothing to record (the next run would take the press).
recordButton.addEventListener("click", () => { if (!flyover.ended) send(EVENT.record); });
document.getElementById("keys").addEventListener("click", () => {
  if (flyover.ended) {
    downloadKeyScript(flyover.keyScript);
  } else {
    keysWanted = true;
    send(EVENT.keyScript);
  }
});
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
  } catch { /* the browser said no: the page stays as it is */ }
});
// A button keeps no focus: Space and Enter are the program's, not its.
for (const button of document.querySelectorAll("button")) button.addEventListener("click", () => button.blur());
document.getElementById("help-button").addEventListener("click", () => setHelp(help.hidden));
// In landscape on a touch screen the bar is a menu over the picture.
const menuButton = document.getElementById("menu");
menuButton.addEventListener("click", (event) => {
  event.stopPropagation();
  const open = document.body.classList.toggle("menu-open");
  menuButton.setAttribute("aria-expanded", String(open));
});

// Map files: the height map and the colour map, chosen or dropped. The
// loader in the program checks them before the flight moves over.
const chosen = { height: null, color: null };
async function offerMaps(height, color) {
  const names = [height.name, color.name];
  if (names[0] === names[1]) {
    page.notice(names[0] + " is named for both the height map and the colour map");
    return;
  }
  const contents = await Promise.all([height, color].map((file) => file.arrayBuffer()));
  names.forEach((name, i) => Module.FS.writeFile("/offered/" + name, new Uint8Array(contents[i])));
  page.offeredMaps = names;
  pendingMaps = names;
  showStatus("checking " + names.join(" and ") + " ...");
  // After a run has ended they start the next one themselves.
  if (!start(START.offeredMaps)) send(EVENT.maps);
}
function choose(which, file) {
  chosen[which] = file;
  if (chosen.height && chosen.color) {
    offerMaps(chosen.height, chosen.color);
    chosen.height = chosen.color = null;
  } else {
    showStatus(file.name + " as the " + (which === "height" ? "height" : "colour") + " map; now the other one");
  }
}
document.getElementById("height-file").addEventListener("change", (e) => {
  if (e.target.files[0]) choose("height", e.target.files[0]);
  e.target.value = "";
});
document.getElementById("color-file").addEventListener("change", (e) => {
  if (e.target.files[0]) choose("color", e.target.files[0]);
  e.target.value = "";
});
// Two files dropped at once: the one named for colour is the colour map,
// otherwise they go in the order given, height first.
document.addEventListener("dragover", (event) => event.preventDefault());
document.addEventListener("drop", (event) => {
  event.preventDefault();
  const files = Array.from(event.dataTransfer.files);
  if (files.length !== 2) {
    page.notice("drop two BMP files at once: the height map and the colour map");
    return;
  }
  if (/colou?r|heightc/i.test(files[0].name) && !/colou?r|heightc/i.test(files[1].name)) files.reverse();
  offerMaps(files[0], files[1]);
});

// The picture at 4:3, as large as its box allows, letterboxed.
const stage = document.getElementById("stage");
function fit() {
  const box = stage.getBoundingClientRect();
  const width = Math.min(Math.floor(box.width), Math.round((box.height * 4) / 3));
  canvas.style.width = width + "px";
  canvas.style.height = Math.min(Math.floor(box.height), Math.round((width * 3) / 4)) + "px";
}
// The box changes with the window, fullscreen, the help and the bar.
new ResizeObserver(fit).observe(stage);
page.showBlank();

// Once visited, the page flies again with no network (sw.js keeps its files).
if ("serviceWorker" in navigator) {
  window.addEventListener("load", () => {
    navigator.serviceWorker.register("sw.js")
      .then(() => navigator.serviceWorker.ready)
      .then(() => { flyover.offlineReady = true; })
      .catch((error) => console.warn("no service worker: " + error.message));
  });
}

var Module = {
  page,
  arguments: settings,
  print(text) { console.log(text); },
  printErr(text) {
    // The program's and the host's one-line messages ("flyover: ...").
    console.warn(text);
    const line = text.replace(/^flyover: /, "");
    const builtIn = /built-in terrain \(seed (\d+)\)/.exec(line);
    // A notice already shown (a damaged link) stays.
    if (builtIn && !flyover.notices.length) {
      showStatus(`Flying over the built-in terrain (seed ${builtIn[1]}); choose maps to fly over your own.`, false);
    } else if (!builtIn) {
      if (/shared flight/.test(line)) flyover.replayUntil = 0;  // the program would not replay it
      page.notice(line);
    }
  },
  preRun: [() => {
    Module.FS.mkdir("/maps");
    if (params.has("keys")) Module.FS.writeFile("/maps/keys", params.get("keys"));
    Module.addRunDependency("builtin-terrain");
    builtinTerrain.then((bytes) => {
      if (bytes) Module.FS.writeFile("/builtin-terrain", new Uint8Array(bytes));
      Module.removeRunDependency("builtin-terrain");
    });
    takeSharedFlight();
  }],
  onRuntimeInitialized() { flyover.runtimeMs = performance.now(); },
  onAbort(what) { page.notice("the program stopped: " + what); },
};

// The module with WebAssembly SIMD (the wide walk) where the browser
// validates a SIMD instruction, otherwise the plain one.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0,
                                   65, 0, 253, 15, 11]);  // () -> v128 { i8x16.splat(i32.const 0) }
const program = document.createElement("script");
program.src = params.get("walk") !== "plain" && WebAssembly.validate(SIMD_PROBE) ? "flyover-simd.js" : "flyover.js";
program.async = true;
document.body.appendChild(program);
