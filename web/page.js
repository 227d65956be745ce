// The page around the program: the canvas, the keyboard, map files,
// downloads, and the settings from the URL. The program makes its calls
// of `Module.page` in web/page_browser.cpp, for web/front/front_end.cpp.
//
// URL settings (for tests and shared flights):
//   ?clock=virtual   one tick per frame, no waiting, as flyover --headless
//   &frames=N        press Escape after frame N
//   &keys=TEXT       a key script (as for flyover --keys)
//   &trace=1         keep the trace; window.flyover.trace() gives it
//   &hold=N          (virtual clock) stop on frame N until flyover.goOn()
//   &walk=plain      the module without SIMD (the plain walk), as a browser
//                    without WebAssembly SIMD gets
"use strict";

const EVENT = { keyDown: 1, keyUp: 2, releaseAll: 3, screenshot: 4, keyScript: 5, maps: 6, goOn: 7 };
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
  trace() { return readText("/trace.txt"); },
  // The canvas as the page shows it, RGBA.
  capture() { return Array.from(context.getImageData(0, 0, WIDTH, HEIGHT).data); },
  goOn() { send(EVENT.goOn); },
  requestKeyScript() { send(EVENT.keyScript); },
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
      const timer = setTimeout(() => { wake = null; resolve(); }, Math.max(0, ms));
      wake = () => { clearTimeout(timer); wake = null; resolve(); };
    });
  },
  presented(frame, heading, autopilot) {
    if (frame === 1) {
      flyover.runs++;
      if (pendingMaps) showStatus("flying over " + pendingMaps.join(" and "), false);
      pendingMaps = null;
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
    download(new Blob([bytes], { type: "image/png" }), name);
  },
  offerKeys(text) {
    flyover.keyScript = text;
    if (keysWanted) {
      keysWanted = false;
      download(new Blob([text], { type: "text/plain" }), "flyover-keys.txt");
    }
  },
  waitForStart() { return new Promise((resolve) => { startRun = resolve; }); },
  walk(name) { flyover.walk = name; },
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

// Keys by position; the keyboard's own repeats are the program's business.
function closeHelp() { help.hidden = true; }
window.addEventListener("keydown", (event) => {
  closeHelp();
  if (PROGRAM_KEYS.has(event.code)) event.preventDefault();
  if (event.repeat || !endedBox.hidden) return;
  const usage = USB_USAGE[event.code];
  if (usage) send(EVENT.keyDown, usage);
});
window.addEventListener("keyup", (event) => {
  if (PROGRAM_KEYS.has(event.code)) event.preventDefault();
  const usage = USB_USAGE[event.code];
  if (usage) send(EVENT.keyUp, usage);
});
window.addEventListener("blur", () => send(EVENT.releaseAll));
document.addEventListener("click", closeHelp);

document.getElementById("again").addEventListener("click", () => {
  endedBox.hidden = true;
  flyover.ended = false;
  flyover.status = null;
  canvas.focus();
  if (startRun) { const go = startRun; startRun = null; go(); }
});
document.getElementById("shot").addEventListener("click", () => send(EVENT.screenshot));
document.getElementById("keys").addEventListener("click", () => {
  if (flyover.ended) {
    download(new Blob([flyover.keyScript], { type: "text/plain" }), "flyover-keys.txt");
  } else {
    keysWanted = true;
    send(EVENT.keyScript);
  }
});
document.getElementById("full").addEventListener("click", () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
});
// A button keeps no focus: Space and Enter are the program's, not its.
for (const button of document.querySelectorAll("button")) button.addEventListener("click", () => button.blur());
document.getElementById("help-button").addEventListener("click", (event) => {
  event.stopPropagation();
  help.hidden = !help.hidden;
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
  send(EVENT.maps);
  if (flyover.ended) document.getElementById("again").click();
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

// The picture at 4:3, as large as the page allows, letterboxed.
function fit() {
  const box = document.getElementById("screen").getBoundingClientRect();
  const width = Math.floor(Math.min(box.width, (box.height * 4) / 3));
  canvas.style.width = width + "px";
  canvas.style.height = Math.floor((width * 3) / 4) + "px";
}
// The box changes with the window, fullscreen, and the bar's height.
new ResizeObserver(fit).observe(document.getElementById("screen"));
page.showBlank();

var Module = {
  page,
  arguments: settings,
  print(text) { console.log(text); },
  printErr(text) {
    // The program's and the host's one-line messages ("flyover: ...").
    console.warn(text);
    const line = text.replace(/^flyover: /, "");
    if (/built-in terrain/.test(line)) showStatus(line, false);
    else page.notice(line);
  },
  preRun: [() => {
    Module.FS.mkdir("/maps");
    if (params.has("keys")) Module.FS.writeFile("/maps/keys", params.get("keys"));
    Module.addRunDependency("builtin-terrain");
    builtinTerrain.then((bytes) => {
      if (bytes) Module.FS.writeFile("/builtin-terrain", new Uint8Array(bytes));
      Module.removeRunDependency("builtin-terrain");
    });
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
