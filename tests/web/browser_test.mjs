// The web page in a headless browser, next to the native flyover:
//   node browser_test.mjs --browser chromium|firefox --site build/web/site --flyover build/debug/host/flyover
// Exits 77 (a skip for ctest), saying why, where that browser or the web
// build is missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, writeFileSync, existsSync, rmSync } from "node:fs";
import { createHash } from "node:crypto";
import { fileURLToPath } from "node:url";
import { tmpdir } from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";

import { serve, launch, onPath, until, BROWSERS } from "./browser.mjs";
import { readIndexedPng, toRgba } from "./png.mjs";

const { values: options } = parseArgs({
  options: { browser: { type: "string", default: "chromium" }, site: { type: "string" }, flyover: { type: "string" },
             maps: { type: "string" }, cmake: { type: "string" } },
});
const browserName = options.browser;
if (!BROWSERS[browserName]) {
  console.error(`--browser ${browserName}: not one of ${Object.keys(BROWSERS).join(", ")}`);
  process.exit(2);
}
const executable = BROWSERS[browserName].find();
if (!executable) {
  console.log(`SKIP: no ${browserName} on PATH (scripts/setup installs Debian's ${BROWSERS[browserName].package})`);
  process.exit(77);
}
const onlyChromium = browserName !== "chromium" && "Chromium only: it needs the DevTools protocol";
if (!existsSync(path.join(options.site, "flyover.wasm"))) {
  const why = onPath("emcc") ? "'make web' builds it (make test does, first)" : "no emcc on PATH (scripts/setup installs emscripten)";
  console.log(`SKIP: no web build in ${options.site} to test: ${why}`);
  process.exit(77);
}

const work = mkdtempSync(path.join(tmpdir(), "flyover-web-test-"));
let server, browser, closeBrowser;
before(async () => {
  server = await serve(path.resolve(options.site));
  ({ browser, close: closeBrowser } = await launch(executable, browserName));
});
after(async () => {
  await closeBrowser?.();
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

// The native flyover, headless, in a directory of its own (no map files
// there: the built-in terrain, as on the page).
function native(args, files = {}) {
  const dir = mkdtempSync(path.join(work, "native-"));
  for (const [name, bytes] of Object.entries(files)) writeFileSync(path.join(dir, name), bytes);
  const ran = spawnSync(path.resolve(options.flyover), ["--headless", ...args], { cwd: dir, encoding: "latin1", timeout: 120000 });
  return { ...ran, dir };
}

// The page at `query`, with the help closed unless `help` (so that the
// first key a test presses is not the one that closes it). `viewport` as puppeteer's;
// `beforeLoad` runs in the page before its own scripts.
async function openPage(query = "", { help = false, viewport = { width: 800, height: 600 }, beforeLoad } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.setViewport(viewport);
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(server.url + query);
  page.problems = problems;
  if (!help) {
    await until(page, () => typeof window.flyover?.closeHelp === "function", "the page's script");
    await page.evaluate(() => window.flyover.closeHelp());
  }
  return page;
}

// An 8-bit BMP file with the given header values, every pixel `fill` (or
// `pattern(x, y)`).
function bmp({ width = 512, height = 512, bits = 8, fill = 7, pattern = null, colour = (i) => i * 0x010101 } = {}) {
  const pixels = width * height;
  const file = Buffer.alloc(1078 + pixels);
  file.write("BM", 0, "latin1");
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(1078, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(bits, 28);
  file.writeUInt32LE(pixels, 34);
  for (let i = 0; i < 256; i++) file.writeUInt32LE(colour(i), 54 + i * 4);
  file.fill(fill, 1078);
  if (pattern) for (let i = 0; i < pixels; i++) file[1078 + i] = pattern(i % width, Math.floor(i / width));
  return file;
}

const SCRIPT = `# every key the program reads, manual flight and the autopilot's return
10 +left
40 -left
60 +up
80 -up
100 +a
130 -a
200 +pgup
210 -pgup
300 +space
302 -space
400 +right
700 -right
1500 +z
1530 -z
1600 +pgdn
1605 -pgdn
2500 +down
2520 -down
`;

test("the page opens flying over the built-in terrain", async () => {
  const page = await openPage();
  await until(page, () => window.flyover.frames >= 5, "five frames presented");
  const state = await page.evaluate(() => window.flyover);
  assert.equal(state.autopilot, 1);
  const status = await page.$eval("#status", (e) => e.textContent);
  assert.match(status, /^Flying over the built-in terrain \(seed \d+\); choose maps/);
  assert.doesNotMatch(status, /heightd2|here/, "words for a page, not a terminal");
  const pixels = await page.evaluate(() => window.flyover.capture());
  assert.ok(pixels.some((v, i) => i % 4 !== 3 && v !== 0), "the canvas shows a picture");
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The page's two modules: with WebAssembly SIMD (the wide walk, which
// Chromium has) and without (the plain walk, for browsers that have not).
const WALKS = [{ query: "", walk: "WASM SIMD" }, { query: "&walk=plain", walk: "plain" }];

// The smooth view beside the program, drawn at every animation frame of
// the flight, changes nothing of it.
for (const { query, walk } of WALKS) {
  const keyScripts = {};
  for (const view of ["exact", "smooth"]) {
    test(`a key script on the virtual clock gives the native trace, byte for byte (${walk} walk, ${view} view)`, async () => {
      const frames = 3000;
      writeFileSync(path.join(work, "keys.txt"), SCRIPT);
      const reference = native(["--keys", path.join(work, "keys.txt"), "--frames", String(frames), "--trace", "-"]);
      assert.equal(reference.status, 0, reference.stderr);
      const page = await openPage(
        `?clock=virtual&trace=1&frames=${frames}&keys=${encodeURIComponent(SCRIPT)}${query}&view=${view}`);
      await until(page, () => window.flyover.ended, "the scripted run ended", 120000);
      const state = await page.evaluate(() => window.flyover);
      assert.equal(state.walk, walk);
      assert.equal(state.view, view);
      if (view === "smooth") assert.ok(state.viewPictures >= 3, `${state.viewPictures} smooth pictures in the flight`);
      else assert.equal(state.viewPictures, 0);
      const trace = await page.evaluate(() => window.flyover.trace());
      assert.equal(trace.split("\n").length, frames + 2, "a header and a line per frame");
      assert.ok(trace === reference.stdout, "the page's trace differs from the native one");
      // The key script the page offers, as in the exact view.
      keyScripts[view] = await page.evaluate(() => window.flyover.keyScript);
      if (view === "smooth") assert.equal(keyScripts.smooth, keyScripts.exact);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
}

test("the Smooth view button and F2 switch the view, and the choice is remembered", async () => {
  // A server of its own: an origin whose storage no other test shares.
  const own = await serve(path.resolve(options.site));
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.setViewport({ width: 800, height: 600 });
  const open = async (why) => {
    await until(page, () => typeof window.flyover?.closeHelp === "function", "the page's script");
    await page.evaluate(() => window.flyover.closeHelp());
    await until(page, () => window.flyover.frames >= 3 && window.flyover.view, why);
  };
  const shown = () => page.evaluate(() => ({
    view: window.flyover.view, pictures: window.flyover.viewPictures,
    pressed: document.getElementById("view").getAttribute("aria-pressed"),
    width: document.getElementById("picture").width, height: document.getElementById("picture").height,
  }));
  await page.goto(own.url);
  await open("a first visit flies");
  assert.deepEqual(await shown(), { view: "exact", pictures: 0, pressed: "false", width: 320, height: 200 });

  await page.click("#view");
  await until(page, () => window.flyover.viewPictures >= 5, "the smooth view drawn");
  let now = await shown();
  assert.equal(now.view, "smooth");
  assert.equal(now.pressed, "true");
  assert.ok(now.width > 320 && now.height > 200, `the smooth view at the canvas's pixels: ${now.width} x ${now.height}`);

  await page.reload();
  await open("the page again");
  await until(page, () => window.flyover.viewPictures >= 5, "the smooth view drawn after the reload");
  assert.equal((await shown()).view, "smooth", "the choice kept");

  // F2 is the page's, as F10: the PC never sees it.
  await page.keyboard.press("F2");
  await until(page, () => window.flyover.view === "exact", "F2 took the exact view");
  now = await shown();
  assert.deepEqual([now.pressed, now.width, now.height], ["false", 320, 200]);
  const pixels = await page.evaluate(() => window.flyover.capture());
  assert.ok(pixels.some((v, i) => i % 4 !== 3 && v !== 0), "the exact picture shown again");
  const keys = await page.evaluate(() => new Promise((resolve) => {
    window.flyover.download = (blob) => blob.text().then(resolve);
    document.getElementById("keys").click();
  }));
  assert.doesNotMatch(keys, /0x3c|0xbc/, "F2 reached the PC");

  await page.reload();
  await open("the page once more");
  assert.equal((await shown()).view, "exact", "the last choice kept");
  assert.deepEqual(problems, []);
  await page.close();
  await own.close();
});

test("the smooth view fills the picture's place at the screen's own pixels", async (t) => {
  for (const { name, viewport } of [
    // Looked at within the view's first pictures, before its budget judges them.
    { name: "twice the CSS pixels", viewport: { width: 480, height: 360, deviceScaleFactor: 2 } },
    { name: "a wide window", viewport: { width: 900, height: 300, deviceScaleFactor: 1 } },
  ]) {
    await t.test(name, async () => {
      const page = await openPage("?view=smooth", { viewport });
      await until(page, () => window.flyover.frames >= 3 && window.flyover.viewPictures >= 3, "the smooth view drawn");
      // After the next picture, the canvas has the size the stage gives it.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const { canvas, stage, ratio, pixels } = await page.evaluate(() => {
        const picture = document.getElementById("picture");
        const box = picture.getBoundingClientRect(), place = document.getElementById("stage").getBoundingClientRect();
        const data = picture.getContext("2d").getImageData(0, 0, picture.width, picture.height).data;
        // The middle column, top to bottom.
        const column = [];
        for (let y = 0; y < picture.height; y += 8) column.push(data[(y * picture.width + (picture.width >> 1)) * 4]);
        return { canvas: { width: picture.width, height: picture.height, cssWidth: box.width, cssHeight: box.height },
                 stage: { width: place.width, height: place.height }, ratio: window.devicePixelRatio, pixels: column };
      });
      assert.equal(ratio, viewport.deviceScaleFactor);
      assert.equal(canvas.width, Math.round(canvas.cssWidth * ratio), "the canvas's width in device pixels");
      assert.equal(canvas.height, Math.round(canvas.cssHeight * ratio), "its height");
      assert.ok(stage.width - canvas.cssWidth < 1 && stage.height - canvas.cssHeight < 1,
                `the canvas fills its place, at any shape: ${JSON.stringify([canvas, stage])}`);
      assert.ok(new Set(pixels).size > 1, "a picture, not one colour");
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
});

test("without the packed terrain (a failed fetch) the page generates the same one", async () => {
  const frames = 200;
  const reference = native(["--frames", String(frames), "--trace", "-"]);
  assert.equal(reference.status, 0, reference.stderr);
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  // A request may already be gone when the answer reaches the browser
  // (Firefox says so as an error): that is no fault of the page's.
  const ignoreGone = () => {};
  const decide = (request) => {
    if (request.url().endsWith("/builtin-terrain.bin")) request.abort().catch(ignoreGone);
    else request.continue().catch(ignoreGone);
  };
  page.on("request", decide);
  await page.goto(server.url + `?clock=virtual&trace=1&frames=${frames}`);
  await until(page, () => window.flyover.ended, "the run over the generated terrain ended", 60000);
  assert.ok(await page.evaluate(() => window.flyover.trace()) === reference.stdout,
            "the generated terrain flies another course");
  page.off("request", decide);
  await page.setRequestInterception(false);
  await page.close();
});

test("a bad key script in the URL gets the parser's reason, as flyover gives it", async () => {
  const script = "5 +left\n9 +jump\n";
  const reference = native(["--keys", "keys"], { keys: script });
  assert.equal(reference.status, 1);
  const page = await openPage(`?keys=${encodeURIComponent(script)}`);
  await until(page, () => window.flyover.ended, "the run ended");
  assert.equal(await page.evaluate(() => window.flyover.status), 1);
  assert.equal(await page.evaluate(() => window.flyover.notices.at(-1)), reference.stderr.trim().replace(/^flyover: /, ""));
  await page.close();
});

test("a held key turns the view and takes over; a tap of Escape ends; the key script replays natively", async () => {
  const page = await openPage("?trace=1");
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  const before = await page.evaluate(() => window.flyover.heading);
  await page.keyboard.down("ArrowLeft");
  await until(page, (start) => window.flyover.autopilot === 0 && window.flyover.heading !== start,
              "the left arrow turned the view and the autopilot let go", 30000, before);
  // Held past the keyboard's repeat delay, so repeats are in the script too.
  const held = await page.evaluate(() => window.flyover.frames);
  await until(page, (from) => window.flyover.frames >= from + 15, "frames while held", 30000, held);
  await page.keyboard.up("ArrowLeft");
  const turned = await page.evaluate(() => window.flyover.heading);
  assert.notEqual(turned, before);
  // A tap, shorter than a frame: its release waits until a frame has seen it.
  await page.keyboard.press("Escape");
  await until(page, () => window.flyover.ended, "a tap of Escape ended the program");
  assert.equal(await page.evaluate(() => window.flyover.status), 0);
  assert.equal(await page.$eval("#ended", (e) => e.hidden), false);
  assert.match(await page.$eval("#ended-text", (e) => e.textContent), /ended/);
  const screen = await page.evaluate(() => window.flyover.capture());
  assert.ok(screen.every((v, i) => i % 4 === 3 || v === 0), "back in text mode, the screen is blank");

  const { keyScript, trace } = await page.evaluate(() => ({
    keyScript: window.flyover.keyScript, trace: window.flyover.trace() }));
  assert.match(keyScript, /0xe0 \+left/, "the left arrow's make code with its prefix");
  assert.match(keyScript, /\+esc/, "Escape");
  writeFileSync(path.join(work, "flown.txt"), keyScript);
  const replay = native(["--keys", path.join(work, "flown.txt"), "--trace", "-"]);
  assert.equal(replay.status, 0, replay.stderr);
  assert.ok(replay.stdout === trace, "the native replay of the page's key script flies another course");

  // And again.
  await page.click("#again");
  await until(page, () => !window.flyover.ended && window.flyover.frames >= 3, "a second run flies");
  await page.close();
});

// A key script's events as bytes: +NAME, -NAME (make + 128) and 0xNN.
const NAMED = { esc: 0x01, a: 0x1e, z: 0x2c, space: 0x39, up: 0x48, pgup: 0x49, left: 0x4b, right: 0x4d,
                down: 0x50, pgdn: 0x51 };
function scriptBytes(text) {
  const bytes = [];
  for (const line of text.split("\n")) {
    if (!line.trim() || line.startsWith("#")) continue;
    for (const event of line.trim().split(/\s+/).slice(1)) {
      if (event.startsWith("0x")) bytes.push(parseInt(event, 16));
      else bytes.push(NAMED[event.slice(1)] | (event[0] === "-" ? 0x80 : 0));
    }
  }
  return bytes;
}

// A key script's bytes without the keyboard's repeats: a make code of a
// key already down.
function withoutRepeats(bytes) {
  const down = new Set(), out = [];
  for (let i = 0; i < bytes.length; i++) {
    const prefixed = bytes[i] === 0xe0 && i + 1 < bytes.length;
    const code = prefixed ? bytes[i + 1] : bytes[i];
    const key = (prefixed ? 0x100 : 0) | (code & 0x7f);
    const make = (code & 0x80) === 0;
    if (!make || !down.has(key)) out.push(...(prefixed ? [0xe0, code] : [code]));
    if (make) down.add(key);
    else down.delete(key);
    if (prefixed) i++;
  }
  return out;
}

// The key script flown so far, once it has `count` bytes, after `filter`
// (or after 30 s).
async function keyScriptWith(page, count, filter = (bytes) => bytes) {
  const deadline = Date.now() + 30000;
  for (;;) {
    await page.evaluate(() => { window.flyover.keyScript = ""; window.flyover.requestKeyScript(); });
    await until(page, () => window.flyover.keyScript !== "", "a key script");
    const text = await page.evaluate(() => window.flyover.keyScript);
    if (filter(scriptBytes(text)).length >= count || Date.now() > deadline) return text;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Puppeteer's names for keys, where they are not the KeyboardEvent.code:
// over WebDriver BiDi Space is " ", and it has no name for the keypad's Enter.
const KEY_NAMES = browserName === "firefox" ? { Space: " ", NumpadEnter: null } : {};

test("keys by position reach the machine as set-1 bytes; the program's keys stay with the page", async (t) => {
  const all = [  // KeyboardEvent.code, the make bytes a PC keyboard sends
    ["KeyA", [0x1e]], ["Digit1", [0x02]], ["Backquote", [0x29]], ["F12", [0x58]],
    ["Numpad7", [0x47]], ["NumpadEnter", [0xe0, 0x1c]], ["ControlRight", [0xe0, 0x1d]],
    ["PageUp", [0xe0, 0x49]], ["ArrowDown", [0xe0, 0x50]], ["Space", [0x39]],
  ];
  const keys = all.filter(([code]) => KEY_NAMES[code] !== null);
  if (keys.length < all.length) t.diagnostic(`${browserName}: puppeteer cannot press NumpadEnter here`);
  const page = await openPage();
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  await page.evaluate(() => {
    window.prevented = {};
    window.addEventListener("keydown", (e) => { window.prevented[e.code] = e.defaultPrevented; });
  });
  const expected = [];
  for (const [code, make] of keys) {
    await page.keyboard.press(KEY_NAMES[code] ?? code);
    const release = make.slice();
    release[release.length - 1] |= 0x80;
    expected.push(...make, ...release);
  }
  assert.deepEqual(scriptBytes(await keyScriptWith(page, expected.length)), expected);
  const prevented = await page.evaluate(() => window.prevented);
  for (const code of ["PageUp", "ArrowDown", "Space", "KeyA"]) assert.equal(prevented[code], true, code);
  assert.equal(prevented.Digit1, false, "keys the program does not read are the browser's too");
  await page.close();
});

test("the canvas and the page's screenshot equal the native screenshot of the same frame", async () => {
  const frame = 40;
  const shot = native(["--frames", String(frame), "--screenshot", `${frame}:shot.png`]);
  assert.equal(shot.status, 0, shot.stderr);
  const expected = readIndexedPng(readFileSync(path.join(shot.dir, "shot.png")));

  const page = await openPage(`?clock=virtual&hold=${frame}&frames=${frame + 5}`);
  await until(page, (f) => window.flyover.held === f, "the frame held", 60000, frame);
  const canvas = await page.evaluate(() => window.flyover.capture());
  assert.ok(Buffer.from(canvas).equals(Buffer.from(toRgba(expected))), "canvas pixels differ from the native PNG");

  await page.evaluate(() => { window.flyover.shotTaken = false; });
  await page.click("#shot");
  const png = await page.evaluate(async () => {
    for (let i = 0; i < 200; i++) {
      try { return Array.from(Module.FS.readFile("/flyover-screenshot.png")); } catch { /* not yet */ }
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    return null;
  });
  assert.ok(png, "the screenshot was written");
  const saved = readIndexedPng(Buffer.from(png));
  assert.deepEqual(saved.palette, expected.palette);
  assert.ok(Buffer.from(saved.indices).equals(Buffer.from(expected.indices)), "screenshot indices differ");
  await page.evaluate(() => window.flyover.goOn());
  await until(page, () => window.flyover.ended, "the run went on to its end");
  await page.close();
});

test("a bad map file gets the loader's reason on the page, and the flight goes on", async () => {
  const cases = [
    { name: "small.bmp", bytes: bmp({ width: 640, height: 480 }) },
    { name: "deep.bmp", bytes: bmp({ bits: 24 }) },
    { name: "notes.bmp", bytes: Buffer.from("not a picture at all\n") },
  ];
  const good = bmp();
  writeFileSync(path.join(work, "good.bmp"), good);
  const page = await openPage();
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  for (const { name, bytes } of cases) {
    const reference = native(["--frames", "1", "good.bmp", name], { "good.bmp": good, [name]: bytes });
    assert.equal(reference.status, 1);
    const reason = reference.stderr.trim().replace(/^flyover: /, "");
    assert.ok(reason.startsWith(name + ": "), reference.stderr);

    writeFileSync(path.join(work, name), bytes);
    const count = await page.evaluate(() => window.flyover.notices.length);
    await (await page.$("#height-file")).uploadFile(path.join(work, "good.bmp"));
    await (await page.$("#color-file")).uploadFile(path.join(work, name));
    await until(page, (n) => window.flyover.notices.length > n, `a notice for ${name}`, 30000, count);
    assert.equal(await page.evaluate(() => window.flyover.notices.at(-1)), reason);
    assert.equal(await page.$eval("#status", (e) => e.textContent), reason);
  }
  // Dropped together, colour map first: the one named for colour is the colour map.
  const count = await page.evaluate(() => window.flyover.notices.length);
  await page.evaluate((colour, height) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(colour)], "small-colour.bmp"));
    transfer.items.add(new File([new Uint8Array(height)], "land.bmp"));
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [...cases[0].bytes], [...good]);
  await until(page, (n) => window.flyover.notices.length > n, "a notice for the dropped pair", 30000, count);
  assert.equal(await page.evaluate(() => window.flyover.notices.at(-1)),
               "small-colour.bmp: 640x480, a map must be 512x512");

  const frames = await page.evaluate(() => window.flyover.frames);
  await until(page, (n) => window.flyover.frames > n + 3, "the flight went on", 30000, frames);
  assert.equal(await page.evaluate(() => window.flyover.ended), false);

  // A good pair: the flight starts again over it.
  await (await page.$("#height-file")).uploadFile(path.join(work, "good.bmp"));
  writeFileSync(path.join(work, "good-colour.bmp"), bmp({ fill: 200 }));
  await (await page.$("#color-file")).uploadFile(path.join(work, "good-colour.bmp"));
  const runs = await page.evaluate(() => window.flyover.runs);
  // The ground at the bottom of the picture is the new colour map's grey 200,
  // through the DAC's 6 bits: (50 << 2) | (50 >> 4) = 203.
  const bottom = (199 * 320 + 160) * 4;
  await until(page, ([n, at]) => window.flyover.runs > n && window.flyover.frames >= 3 &&
                                 window.flyover.capture()[at] === 203, "a flight over the new maps", 30000,
              [runs, bottom]);
  assert.match(await page.$eval("#status", (e) => e.textContent), /flying over good.bmp and good-colour.bmp/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("Escape closes the welcome help and goes no further; the next Escape ends the flight", async () => {
  const page = await openPage("", { help: true });
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  assert.equal(await page.$eval("#help", (e) => e.hidden), false, "the help welcomes");
  await page.keyboard.press("Escape");
  await until(page, () => document.getElementById("help").hidden, "Escape closed the help");
  const frames = await page.evaluate(() => window.flyover.frames);
  await until(page, (n) => window.flyover.frames >= n + 10, "the flight went on", 30000, frames);
  assert.equal(await page.evaluate(() => window.flyover.ended), false);
  assert.deepEqual(scriptBytes(await keyScriptWith(page, 0)), [], "the program saw no key");
  await page.keyboard.press("Escape");
  await until(page, () => window.flyover.ended, "the second Escape ended the program");
  assert.deepEqual(page.problems, []);
  await page.close();
});

// A map pair with some relief, and one with the lines of a key script.
const HEIGHTS = bmp({ pattern: (x, y) => (x * 3 + ((y * y) >> 7)) & 255 });
const COLOURS = bmp({ pattern: (x, y) => (x ^ y) & 255 });

async function chooseMaps(page, files) {
  for (const [input, name, bytes] of files) {
    writeFileSync(path.join(work, name), bytes);
    await (await page.$(input)).uploadFile(path.join(work, name));
  }
}

test("maps chosen on the page keep the URL's settings: the native trace over them", async (t) => {
  const frames = 500;
  const reference = native(["--frames", String(frames), "--trace", "-", "land.bmp", "paint.bmp"],
                           { "land.bmp": HEIGHTS, "paint.bmp": COLOURS });
  assert.equal(reference.status, 0, reference.stderr);
  const maps = [["#height-file", "land.bmp", HEIGHTS], ["#color-file", "paint.bmp", COLOURS]];
  const cases = [
    { when: "after the first run ended", query: "", ready: () => window.flyover.ended },
    // Held runs: the maps come while the first run waits on a frame, and
    // the run over them holds on the same frame.
    { when: "while the first run flies", query: "&hold=100", ready: () => window.flyover.held === 100 },
  ];
  for (const { when, query, ready } of cases) {
    await t.test(when, async () => {
      const page = await openPage(`?clock=virtual&frames=${frames}&trace=1${query}`);
      await until(page, ready, "the first run ready for maps", 120000);
      await chooseMaps(page, maps);
      if (query) {
        await page.evaluate(() => window.flyover.goOn());
        await until(page, () => window.flyover.runs === 2 && window.flyover.held === 100,
                    "the run over the maps held too", 120000);
        await page.evaluate(() => window.flyover.goOn());
      }
      await until(page, () => window.flyover.runs === 2 && window.flyover.ended, "the run over the maps ended", 120000);
      assert.equal(await page.evaluate(() => window.flyover.status), 0);
      assert.equal(await page.evaluate(() => window.flyover.runs), 2, "no run in between over the old terrain");
      const trace = await page.evaluate(() => window.flyover.trace());
      assert.ok(trace === reference.stdout, "the page's trace over the maps differs from the native one");
      assert.match(await page.$eval("#status", (e) => e.textContent), /flying over land.bmp and paint.bmp/);
      assert.match(await downloadedKeyScript(page), /^# terrain: map files land.bmp and paint.bmp\n/);
      assert.equal(await page.evaluate(() => window.flyover.share()), null, "no link over files of one's own");
      assert.match(await page.$eval("#status", (e) => e.textContent), /cannot go in a link/);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
});

// The colour map of a pair with a palette of colours (the height map's is grey).
const PAINT = bmp({ pattern: (x, y) => (x ^ y) & 255, colour: (i) => (i << 16) | ((255 - i) << 8) | (i >> 1) });

test("a pair is judged as the window and the command line judge it: a dropped pair put in order, a chosen swapped one said so", async (t) => {
  const frames = 300;
  const files = { "land.bmp": HEIGHTS, "paint.bmp": PAINT };
  const ordered = native(["--frames", String(frames), "--trace", "-", "land.bmp", "paint.bmp"], files);
  assert.equal(ordered.status, 0, ordered.stderr);
  assert.equal(ordered.stderr, "", "the pair in order is not swapped");
  const swapped = native(["--frames", String(frames), "--trace", "-", "paint.bmp", "land.bmp"], files);
  assert.equal(swapped.status, 0, swapped.stderr);
  const warning = swapped.stderr.trim().replace(/^flyover: /, "");
  assert.match(warning, /^paint.bmp and land.bmp look swapped/);
  const cases = [
    {
      how: "dropped colour map first: flown height map first, as the window would",
      offer: (page) => page.evaluate((colour, height) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(colour)], "paint.bmp"));
        transfer.items.add(new File([new Uint8Array(height)], "land.bmp"));
        document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, [...PAINT], [...HEIGHTS]),
      trace: ordered.stdout, status: "flying over land.bmp and paint.bmp", terrain: "map files land.bmp and paint.bmp",
      notices: [],
    },
    {
      how: "chosen the wrong way round: flown as given, with the command line's warning",
      offer: (page) => chooseMaps(page, [["#height-file", "paint.bmp", PAINT], ["#color-file", "land.bmp", HEIGHTS]]),
      trace: swapped.stdout, status: warning, terrain: "map files paint.bmp and land.bmp", notices: [warning],
    },
  ];
  for (const { how, offer, trace, status, terrain, notices } of cases) {
    await t.test(how, async () => {
      const page = await openPage(`?clock=virtual&frames=${frames}&trace=1`);
      await until(page, () => window.flyover.ended, "the first run ended", 120000);
      await offer(page);
      await until(page, () => window.flyover.runs === 2 && window.flyover.ended, "the run over the maps ended", 120000);
      assert.ok(await page.evaluate(() => window.flyover.trace()) === trace, "the trace differs from native flyover's");
      assert.equal(await page.$eval("#status", (e) => e.textContent), status);
      assert.equal(await page.evaluate(() => window.flyover.terrain), terrain);
      assert.deepEqual(await page.evaluate(() => window.flyover.notices), notices);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
});

test("bad maps chosen after the run ended get the loader's reason, and the page waits as it was", async () => {
  const page = await openPage("?clock=virtual&frames=20");
  await until(page, () => window.flyover.ended, "the first run ended", 60000);
  await chooseMaps(page, [["#height-file", "land.bmp", HEIGHTS], ["#color-file", "tiny.bmp", bmp({ width: 64, height: 64 })]]);
  await until(page, () => window.flyover.notices.length > 0, "a notice");
  assert.equal(await page.evaluate(() => window.flyover.notices.at(-1)), "tiny.bmp: 64x64, a map must be 512x512");
  assert.equal(await page.evaluate(() => window.flyover.ended), true);
  assert.equal(await page.$eval("#ended", (e) => e.hidden), false);
  assert.equal(await page.evaluate(() => window.flyover.runs), 1);
  await page.click("#again");
  await until(page, () => window.flyover.runs === 2 && window.flyover.ended, "flown again over the old terrain", 60000);
  await page.close();
});

// Where an element is on the page, in CSS pixels.
const rectOf = (page, selector) => page.$eval(selector, (e) => {
  const { x, y, width, height } = e.getBoundingClientRect();
  return { x, y, width, height };
});
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const inside = (a, box) => a.x >= 0 && a.y >= 0 && a.x + a.width <= box.width + 0.5 && a.y + a.height <= box.height + 0.5;
const centre = (r) => [r.x + r.width / 2, r.y + r.height / 2];

// Chromium emulates a touch screen; Firefox has touch input with no touch
// screen to tell of, so there the first touch brings the controls.
const SCREENS = [
  { name: "a phone upright", width: 390, height: 844 },
  { name: "a phone on its side", width: 844, height: 390 },
  { name: "a tablet upright", width: 820, height: 1180 },
  { name: "a tablet on its side", width: 1180, height: 820 },
];

async function openTouchPage(screen, query = "") {
  const viewport = { width: screen.width, height: screen.height, hasTouch: true, isMobile: true };
  const page = await openPage(query, { help: true, viewport });
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  return page;
}

test("on touch screens the picture, the help and the controls share the screen", async (t) => {
  for (const screen of SCREENS) {
    await t.test(screen.name, async () => {
      const page = await openTouchPage(screen);
      const upright = screen.height > screen.width;
      if (browserName === "firefox") {
        // No touch screen told of: a touch brings the controls (on the status line, which does nothing).
        await page.touchscreen.tap(...centre(await rectOf(page, "#status")));
      }
      await until(page, () => !document.getElementById("touch").hidden, "the touch controls shown");
      const picture = await rectOf(page, "#picture");
      const help = await rectOf(page, "#help");
      assert.ok(help.width > 0 && !overlap(help, picture), `the help covers the picture: ${JSON.stringify([help, picture])}`);
      assert.ok(inside(help, screen), "the help on the screen");
      if (upright) assert.equal(Math.round(picture.width), screen.width, "upright, the picture spans the width");
      assert.ok(Math.abs(picture.width * 3 - picture.height * 4) <= 4, "4:3");
      for (const control of ["#stick", "#touch-buttons"]) {
        const box = await rectOf(page, control);
        assert.ok(box.width > 0 && inside(box, screen), `${control} on the screen`);
        if (upright) assert.ok(!overlap(box, picture), `${control} below the picture`);
        else assert.ok(!overlap(box, help), `${control} beside the help`);
      }
      // With the help closed, the picture is as large as before or larger, and the controls stay.
      await page.touchscreen.tap(...centre(picture));
      await until(page, () => document.getElementById("help").hidden, "a tap closed the help");
      // The picture takes the room the help leaves at the next picture.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const alone = await rectOf(page, "#picture");
      assert.ok(alone.width >= picture.width && inside(alone, screen));
      if (!upright) assert.equal(Math.round(alone.height), screen.height, "on its side, the picture fills the height");
      assert.ok((await rectOf(page, "#stick")).width > 0);
      if (!upright) {
        const menu = await rectOf(page, "#menu");
        assert.ok(menu.width > 0 && inside(menu, screen), "the bar's menu");
        await page.touchscreen.tap(...centre(menu));
        await until(page, () => getComputedStyle(document.getElementById("bar")).display !== "none", "the menu opened the bar");
      }
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
});

test("touch alone flies: the stick turns and takes over, the buttons press, and the flight replays natively", async () => {
  const page = await openTouchPage(SCREENS[0], "?trace=1");
  await page.touchscreen.tap(...centre(await rectOf(page, "#picture")));  // closes the help
  await until(page, () => document.getElementById("help").hidden && !document.getElementById("touch").hidden,
              "the help closed, the controls shown");
  const stick = await rectOf(page, "#stick");
  const [x, y] = centre(stick);
  const before = await page.evaluate(() => window.flyover.heading);
  const finger = await page.touchscreen.touchStart(x, y);
  await finger.move(x - stick.width / 2, y);  // all the way left
  await until(page, (start) => window.flyover.autopilot === 0 && window.flyover.heading !== start,
              "the stick turned the view and the autopilot let go", 30000, before);
  const held = await page.evaluate(() => window.flyover.frames);
  await until(page, (from) => window.flyover.frames >= from + 15, "frames while held", 30000, held);
  await finger.end();

  const button = async (code) => centre(await rectOf(page, `.touch-button[data-code="${code}"]`));
  await page.touchscreen.tap(...await button("Space"));  // a tap, quicker than a frame
  const climb = await page.touchscreen.touchStart(...await button("KeyA"));
  const from = await page.evaluate(() => window.flyover.frames);
  await until(page, (n) => window.flyover.frames >= n + 5, "frames while climbing", 30000, from);
  await climb.end();

  const flown = await keyScriptWith(page, 8, withoutRepeats);
  assert.deepEqual(withoutRepeats(scriptBytes(flown)), [0xe0, 0x4b, 0xe0, 0xcb, 0x39, 0xb9, 0x1e, 0x9e],
                   "the stick held Left, Space tapped, A held");

  await page.keyboard.press("Escape");  // the test's way to end a run it can replay
  await until(page, () => window.flyover.ended, "the run ended");
  const { keyScript, trace } = await page.evaluate(() => ({ keyScript: window.flyover.keyScript, trace: window.flyover.trace() }));
  writeFileSync(path.join(work, "touched.txt"), keyScript);
  const replay = native(["--keys", path.join(work, "touched.txt"), "--trace", "-"]);
  assert.equal(replay.status, 0, replay.stderr);
  assert.ok(replay.stdout === trace, "the native replay of the touch flight flies another course");
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("on a phone the Fullscreen button enters and leaves fullscreen, turning the screen where it may", async () => {
  const page = await openTouchPage(SCREENS[0]);
  await page.touchscreen.tap(...centre(await rectOf(page, "#picture")));
  await until(page, () => !document.getElementById("touch").hidden, "the touch controls shown");
  await page.click("#menu");  // on a touch screen the bar is a menu over the picture
  await page.click("#full");
  await until(page, () => document.fullscreenElement === document.documentElement, "fullscreen");
  const barShown = await page.$eval("#bar", (e) => getComputedStyle(e).display !== "none");
  assert.ok(barShown || await page.$eval("#menu", (e) => getComputedStyle(e).display !== "none"),
            "on a touch screen the bar stays in reach in fullscreen");
  // Where the browser turned the screen, the bar is behind the menu.
  if (!await page.$eval("#full", (e) => e.getBoundingClientRect().width > 0 && getComputedStyle(e).display !== "none" &&
                                        getComputedStyle(document.getElementById("bar")).display !== "none")) {
    await page.click("#menu");
  }
  await page.click("#full");
  await until(page, () => document.fullscreenElement === null, "fullscreen left");
  assert.equal(await page.evaluate(() => window.flyover.ended), false, "the flight went on");
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The small phones people have: the help and the bar must fit a finger
// and the screen.
const PHONES = [
  { name: "a small phone upright", width: 360, height: 640 },
  { name: "a phone upright", width: 390, height: 844 },
];

test("on phones the bar's buttons are a finger high and the help's last line stays in sight", async (t) => {
  for (const screen of PHONES) {
    await t.test(screen.name, async () => {
      const page = await openTouchPage(screen);
      if (browserName === "firefox") await page.touchscreen.tap(...centre(await rectOf(page, "#status")));
      await until(page, () => !document.getElementById("touch").hidden, "the touch controls shown");
      const help = await rectOf(page, "#help");
      assert.ok(help.height >= 150, `the help is a strip: ${JSON.stringify(help)}`);
      const hint = await rectOf(page, "#help .hint");
      assert.ok(hint.height > 0 && hint.y >= help.y && hint.y + hint.height <= help.y + help.height + 1 &&
                inside(hint, screen), `"tap closes this" is out of sight: ${JSON.stringify([hint, help])}`);
      await page.touchscreen.tap(...centre(await rectOf(page, "#menu")));
      await until(page, () => getComputedStyle(document.getElementById("bar")).display !== "none", "the menu opened the bar");
      const heights = await page.$$eval("#bar button:not([hidden]), #bar .button", (all) =>
        all.filter((e) => e.getClientRects().length > 0).map((e) => [e.id || e.textContent, e.getBoundingClientRect().height]));
      assert.ok(heights.length >= 8, "the bar's buttons");
      for (const [name, height] of heights) assert.ok(height >= 44, `${name} is ${height} px high`);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
});

test("without the Fullscreen API the Fullscreen button fills the screen with the picture and the controls", async () => {
  const noFullscreen = () => {
    Object.defineProperty(Document.prototype, "fullscreenEnabled", { get: () => false, configurable: true });
    Element.prototype.requestFullscreen = undefined;
  };
  const screen = { width: 844, height: 390 };
  const page = await openPage("", { help: true, beforeLoad: noFullscreen,
                                    viewport: { ...screen, hasTouch: true, isMobile: true } });
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  if (browserName === "firefox") await page.touchscreen.tap(...centre(await rectOf(page, "#status")));
  await until(page, () => !document.getElementById("touch").hidden, "the touch controls shown");
  const openMenu = async () => {
    if (await page.$eval("#bar", (e) => getComputedStyle(e).display !== "none")) return;
    await page.touchscreen.tap(...centre(await rectOf(page, "#menu")));
    await until(page, () => getComputedStyle(document.getElementById("bar")).display !== "none", "the menu opened the bar");
  };
  await openMenu();
  assert.ok((await rectOf(page, "#full")).width > 0, "the Fullscreen button is there");
  await page.touchscreen.tap(...centre(await rectOf(page, "#full")));
  await until(page, () => document.body.classList.contains("filled"), "the page filled");
  const filled = await rectOf(page, "#screen");
  assert.ok(filled.width * filled.height >= 0.95 * screen.width * screen.height,
            `the picture's place covers ${JSON.stringify(filled)} of ${JSON.stringify(screen)}`);
  assert.ok((await rectOf(page, "#stick")).width > 0, "the stick stays");
  await openMenu();
  await page.touchscreen.tap(...centre(await rectOf(page, "#full")));
  await until(page, () => !document.body.classList.contains("filled"), "the page as it was");
  assert.equal(await page.evaluate(() => window.flyover.ended), false, "the flight went on");
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("the stick's side and the controls' size are kept for the next visit", async () => {
  const viewport = { width: 844, height: 390, hasTouch: true, isMobile: true };
  const page = await openPage("", { viewport });
  const shown = async (what) => {
    await until(page, () => window.flyover.frames >= 3, "frames presented" + what);
    if (browserName === "firefox") await page.touchscreen.tap(...centre(await rectOf(page, "#status")));
    await until(page, () => !document.getElementById("touch").hidden, "the touch controls shown" + what);
  };
  await page.evaluate(() => localStorage.removeItem("flyover.touchLayout"));
  await page.reload();
  await shown("");
  const before = { stick: await rectOf(page, "#stick"), buttons: await rectOf(page, "#touch-buttons") };
  assert.ok(before.stick.x < before.buttons.x, "the stick on the left at first");
  // The choices are the bar's, which opens over the picture.
  await page.evaluate(() => {
    document.getElementById("stick-side").click();
    document.getElementById("control-size").click();
  });
  await page.reload();
  await shown(" again");
  const after = { stick: await rectOf(page, "#stick"), buttons: await rectOf(page, "#touch-buttons") };
  assert.ok(after.stick.x > after.buttons.x, "the stick on the right after the reload");
  assert.ok(after.stick.width > before.stick.width * 1.1, `larger controls: ${before.stick.width} -> ${after.stick.width}`);
  assert.equal(await page.$eval("#control-size", (e) => e.textContent), "Controls: large");
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The page told it went into the background and came back, as a browser
// tells it when the user switches tabs or apps.
function setHidden(page, hidden) {
  return page.evaluate((value) => {
    Object.defineProperty(document, "hidden", { value, configurable: true });
    Object.defineProperty(document, "visibilityState", { value: value ? "hidden" : "visible", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
}

test("a page in the background stands still and goes on where it was when it comes back", async () => {
  const page = await openPage();
  await until(page, () => window.flyover.frames >= 10, "ten frames presented");
  await setHidden(page, true);
  await new Promise((resolve) => setTimeout(resolve, 300));  // a frame in flight may still come
  const hidden = await page.evaluate(() => window.flyover.frames);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const stillHidden = await page.evaluate(() => window.flyover.frames);
  assert.equal(stillHidden, hidden, "frames went on in the background");
  await setHidden(page, false);
  const start = Date.now();
  await until(page, (from) => window.flyover.frames >= from + 5, "frames again", 30000, stillHidden);
  // No race through the missed ticks: five frames take their real time.
  assert.ok(Date.now() - start >= 150, "the flight raced to catch up");
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("on the virtual clock a spell in the background changes nothing of the course", async () => {
  const frames = 300;
  const reference = native(["--frames", String(frames), "--trace", "-"]);
  assert.equal(reference.status, 0, reference.stderr);
  const page = await openPage(`?clock=virtual&trace=1&frames=${frames}`);
  await until(page, () => window.flyover.frames >= 50, "fifty frames presented", 60000);
  await setHidden(page, true);
  await new Promise((resolve) => setTimeout(resolve, 200));
  await setHidden(page, false);
  await until(page, () => window.flyover.ended, "the run ended", 60000);
  assert.ok(await page.evaluate(() => window.flyover.trace()) === reference.stdout, "the course changed");
  await page.close();
});

// A standard-layout pad the test moves: navigator.getGamepads gives it.
function mockGamepad() {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  window.mockPad = { id: "test pad", index: 0, connected: true, mapping: "standard", timestamp: 0, axes: [0, 0, 0, 0], buttons };
  window.mockPads = [window.mockPad, null, null, null];
  Object.defineProperty(Navigator.prototype, "getGamepads", { configurable: true, value: () => window.mockPads });
}

test("a gamepad flies as the native window maps it, through the same keyboard", async () => {
  const page = await openPage("", { beforeLoad: mockGamepad });
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  const set = (change) => page.evaluate(change);
  // Until the page has looked at the pad since the change: it polls once an
  // animation frame, so two frames on it has (a fixed time may pass unpolled
  // on a busy machine, and a change expected to add nothing would go unseen).
  const settle = () => page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await set(() => window.dispatchEvent(new Event("gamepadconnected")));
  const steps = [  // a change to the pad, the bytes it adds to the key script
    [() => { window.mockPad.axes[0] = -1; }, [0xe0, 0x4b]],                       // stick left: Left
    [() => { window.mockPad.buttons[14] = { pressed: true, value: 1 }; }, []],   // the d-pad holds it too
    [() => { window.mockPad.axes[0] = -0.4; }, []],                              // past a third: still held
    [() => { window.mockPad.axes[0] = 0; }, []],                                 // the d-pad still holds it
    [() => { window.mockPad.buttons[14] = { pressed: false, value: 0 }; }, [0xe0, 0xcb]],
    [() => { window.mockPad.buttons[6] = { pressed: true, value: 0.6 }; }, [0x1e]],  // left trigger: A
    [() => { window.mockPad.buttons[6] = { pressed: true, value: 0.4 }; }, []],
    [() => { window.mockPad.buttons[6] = { pressed: false, value: 0.2 }; }, [0x9e]],
    [() => { window.mockPad.buttons[7] = { pressed: true, value: 1 }; }, [0x2c]],    // right trigger: Z
    [() => { window.mockPad.buttons[7] = { pressed: false, value: 0 }; }, [0xac]],
    [() => { window.mockPad.axes[1] = -0.9; }, [0xe0, 0x48]],                     // stick up: faster
    [() => { window.mockPad.axes[1] = 0.9; }, [0xe0, 0xc8, 0xe0, 0x50]],          // down: slower
    [() => { window.mockPad.axes[1] = 0; }, [0xe0, 0xd0]],
    [() => { window.mockPad.buttons[0] = { pressed: true, value: 1 }; }, [0x39]],  // bottom button: Space
    [() => { window.mockPad.buttons[0] = { pressed: false, value: 0 }; }, [0xb9]],
    [() => { window.mockPad.buttons[5] = { pressed: true, value: 1 }; }, [0xe0, 0x51]],  // right shoulder: Page Down
    [() => { window.mockPad.buttons[5] = { pressed: false, value: 0 }; }, [0xe0, 0xd1]],
    [() => { window.mockPad.buttons[4] = { pressed: true, value: 1 }; }, [0xe0, 0x49]],  // left shoulder: Page Up
    [() => { window.mockPads = [null, null, null, null]; }, [0xe0, 0xc9]],        // unplugged while held
  ];
  const expected = [];
  for (const [change, bytes] of steps) {
    await set(change);
    expected.push(...bytes);
    if (bytes.length === 0) await settle();
    // Held keys repeat (the keyboard's typematic); the pad pressed them once.
    const flown = withoutRepeats(scriptBytes(await keyScriptWith(page, expected.length, withoutRepeats)));
    assert.deepEqual(flown, expected, `after ${change}`);
  }
  // Plugged in again: Start is Escape, and after the end it flies again.
  await set(() => {
    window.mockPad.buttons = window.mockPad.buttons.map(() => ({ pressed: false, value: 0 }));
    window.mockPads = [window.mockPad, null, null, null];
    window.dispatchEvent(new Event("gamepadconnected"));
    window.mockPad.buttons[9] = { pressed: true, value: 1 };
  });
  await until(page, () => window.flyover.ended, "Start ended the program");
  assert.equal(await page.evaluate(() => window.flyover.status), 0);
  await set(() => { window.mockPad.buttons[9] = { pressed: false, value: 0 }; });
  await settle();
  await set(() => { window.mockPad.buttons[0] = { pressed: true, value: 1 }; });
  await until(page, () => window.flyover.runs === 2 && window.flyover.frames >= 3, "the bottom button flew again");
  await set(() => { window.mockPad.buttons[0] = { pressed: false, value: 0 }; });
  await settle();
  assert.deepEqual(scriptBytes(await keyScriptWith(page, 0)), [], "the button that flew again pressed nothing");
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("the page can be installed: a manifest with the program's icons", async () => {
  const page = await openPage();
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  const icons = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="manifest"]');
    const manifest = await (await fetch(link.href)).json();
    const shown = [];
    for (const icon of manifest.icons) {
      const image = new Image();
      image.src = new URL(icon.src, link.href).href;
      await image.decode();
      shown.push([icon.sizes, `${image.naturalWidth}x${image.naturalHeight}`]);
    }
    return { name: manifest.name, display: manifest.display, shown };
  });
  assert.equal(icons.name, "flyover");
  for (const [sizes, actual] of icons.shown) assert.equal(actual, sizes);
  assert.ok(icons.shown.some(([sizes]) => parseInt(sizes, 10) >= 144), "an icon large enough for a home screen");
  await page.close();
});

test("Chromium finds nothing that keeps the page from being installed", { skip: onlyChromium }, async () => {
  const page = await openPage();
  await until(page, () => window.flyover.offlineReady, "the service worker ready");
  const client = await page.createCDPSession();
  const { installabilityErrors } = await client.send("Page.getInstallabilityErrors");
  assert.deepEqual(installabilityErrors, []);
  await page.close();
});

test("once visited, the page flies again with no network", async () => {
  const own = await serve(path.resolve(options.site));
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(own.url);
  await until(page, () => window.flyover.offlineReady && window.flyover.frames >= 3, "the page kept for offline");
  await own.close();
  await assert.rejects(fetch(own.url), "the server is down");
  await page.reload();
  await until(page, () => window.flyover.frames >= 5, "a flight with no network");
  // With settings in the URL too.
  await page.goto(own.url + "?clock=virtual&frames=50");
  await until(page, () => window.flyover.ended && window.flyover.frames === 50, "a scripted run with no network");
  assert.deepEqual(problems, []);
  await page.close();
});

// The built site copied, as it is or (`next`) as the next build would be:
// the page, a script and both programs' wasm differ (a tag, a comment, a
// custom section the engine skips), with its service worker written as the
// build writes it.
const SERVICE_WORKER = fileURLToPath(new URL("../../web/", import.meta.url));
function siteCopy(name, next = false) {
  const dir = path.join(work, name);
  cpSync(path.resolve(options.site), dir, { recursive: true });
  if (!next) return dir;
  const edit = (file, change) => writeFileSync(path.join(dir, file), change(readFileSync(path.join(dir, file))));
  edit("index.html", (bytes) => bytes.toString("utf8").replace("<head>", '<head>\n<meta name="build" content="next">'));
  edit("state.js", (bytes) => bytes + "// the next build\n");
  const section = Buffer.from([0, 5, 4, ...Buffer.from("next")]);
  for (const wasm of ["flyover.wasm", "flyover-simd.wasm"]) edit(wasm, (bytes) => Buffer.concat([bytes, section]));
  const written = spawnSync(options.cmake, [`-DSITE=${dir}`, `-DTEMPLATE=${SERVICE_WORKER}sw.js.in`, "-P",
                                            `${SERVICE_WORKER}service_worker.cmake`], { encoding: "utf8" });
  assert.equal(written.status, 0, written.stderr);
  return dir;
}
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// What the page's service worker gives for each of `files`: the SHA-256 of
// each, the caches it keeps, the build the page is.
async function servedBuild(page, files) {
  return page.evaluate(async (names) => {
    const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
    const hashes = {};
    for (const name of names) {
      hashes[name] = hex(await crypto.subtle.digest("SHA-256", await (await fetch(name)).arrayBuffer()));
    }
    return { hashes, caches: (await caches.keys()).filter((name) => name.startsWith("flyover-")),
             build: document.querySelector('meta[name="build"]')?.content ?? "first" };
  }, files);
}

test("an update through a caching server lands whole, online and then offline; a first visit fetches one module",
     { skip: !options.cmake && "no --cmake" }, async (t) => {
  const first = siteCopy("first"), next = siteCopy("next", true);
  const own = await serve(first, { caching: true });
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(own.url);
  await until(page, () => window.flyover?.offlineReady && window.flyover?.frames >= 3, "the first build kept");
  const walk = await page.evaluate(() => window.flyover.walk);
  const [runs, other] = walk === "plain" ? ["flyover", "flyover-simd"] : ["flyover-simd", "flyover"];
  const fetched = own.log.filter((request) => request.status === 200);
  t.diagnostic(`a first visit fetched ${fetched.reduce((sum, r) => sum + r.bytes, 0)} bytes in ${fetched.length} answers`);
  assert.deepEqual(own.log.filter((r) => r.path.startsWith(`/${other}.`)), [], `the ${other} module, which it does not run`);

  // The next build on the server, while the browser may keep the first
  // one's files ten minutes. The page that finds it still flies the first.
  own.setRoot(next);
  await page.reload();
  await until(page, async () => !!(await navigator.serviceWorker.getRegistration())?.waiting,
              "the next build kept, waiting", 60000);
  await until(page, () => window.flyover?.frames >= 3, "the page flies on");
  const files = ["./", "state.js", `${runs}.js`, `${runs}.wasm`];
  const meanwhile = await servedBuild(page, files);
  assert.equal(meanwhile.build, "first");
  for (const name of files) assert.equal(meanwhile.hashes[name], sha256(readFileSync(path.join(first, name === "./" ? "index.html" : name))), name);

  // The next page to start takes it, whole. (Chromium may drop a waiting
  // worker as it takes over: that page stays on the first build, whole, and
  // a later visit takes the next one.)
  let took = false;
  for (let visit = 0; visit < 3 && !took; visit++) {
    // The page may load afresh on its own meanwhile: what it shows then counts.
    await page.reload({ waitUntil: "domcontentloaded" }).catch(() => {});
    took = await until(page, () => document.querySelector('meta[name="build"]') && window.flyover?.frames >= 3,
                       "the next build flies", 30000).then(() => true, () => false);
  }
  assert.ok(took, "the next build flies");
  const version = /const CACHE = "([^"]+)"/.exec(readFileSync(path.join(next, "sw.js"), "utf8"))[1];
  const check = async (when) => {
    const served = await servedBuild(page, files);
    assert.equal(served.build, "next", when);
    assert.deepEqual(served.caches, [version], `${when}: the first build's cache is gone`);
    for (const name of files) {
      assert.equal(served.hashes[name], sha256(readFileSync(path.join(next, name === "./" ? "index.html" : name))),
                   `${when}: ${name}`);
    }
  };
  await check("online");

  await own.close();
  await page.reload();
  await until(page, () => window.flyover?.frames >= 5, "the next build flies with no network");
  await check("offline");
  assert.deepEqual(problems, []);
  await page.close();
});

const SPACE = KEY_NAMES.Space ?? "Space";

// The key script the Key script button downloads, as text.
async function downloadedKeyScript(page) {
  return page.evaluate(() => new Promise((resolve) => {
    window.flyover.download = (blob) => blob.text().then(resolve);
    document.getElementById("keys").click();
  }));
}

// The link Share gives, with `query` settings added (the virtual clock for a test).
function withSettings(link, query) {
  const url = new URL(link);
  for (const [name, value] of new URLSearchParams(query)) url.searchParams.set(name, value);
  return url.pathname.slice(1) + url.search + url.hash;
}

test("a share link replays the flight to the same trace, with keys still held let go after it", async () => {
  const frames = 600;  // Right is still held at the end
  const first = await openPage(`?clock=virtual&trace=1&frames=${frames}&keys=${encodeURIComponent(SCRIPT)}`);
  await until(first, () => window.flyover.ended, "the scripted run ended", 120000);
  const link = await first.evaluate(() => window.flyover.share());
  const trace = await first.evaluate(() => window.flyover.trace());
  assert.match(link, new RegExp(`^${server.url}[^?#]*#flight=${frames}\\.[A-Za-z0-9_-]+$`), "no settings, no seed");
  assert.equal(await first.$eval("#share-link", (e) => e.hidden ? null : e.value), link);
  await first.close();

  const replay = await openPage(withSettings(link, `clock=virtual&trace=1&frames=${frames}`));
  await until(replay, () => window.flyover.ended, "the shared flight replayed", 120000);
  const replayed = await replay.evaluate(() => window.flyover.trace());
  assert.ok(replayed === trace, "the shared flight's trace differs from the flight's");
  const keys = await replay.evaluate(() => window.flyover.keyScript);
  assert.match(keys, new RegExp(`\\n${frames + 1} [^\\n]*-right`), "Right, held at the end, comes up after it");
  assert.deepEqual(replay.problems, []);
  await replay.close();
});

test("a shared flight replays in real time, then the controls are the user's", async () => {
  const first = await openPage("?clock=virtual&frames=30&keys=" + encodeURIComponent("5 +up\n12 -up\n"));
  await until(first, () => window.flyover.ended, "the scripted run ended", 120000);
  const link = await first.evaluate(() => window.flyover.share());
  await first.close();

  const page = await openPage(withSettings(link, "trace=1"));
  await until(page, () => window.flyover.frames >= 3, "the replay flies");
  assert.match(await page.$eval("#status", (e) => e.textContent), /Replaying a shared flight to frame 30/);
  // Pressed during the replay: it goes nowhere.
  await page.keyboard.down(SPACE);
  await until(page, () => window.flyover.frames >= 8, "frames with Space held");
  await page.keyboard.up(SPACE);
  await until(page, () => window.flyover.frames > 31, "the replay over", 30000);
  assert.match(await page.$eval("#status", (e) => e.textContent), /the controls are yours/);
  assert.equal(await page.evaluate(() => window.flyover.autopilot), 1, "Space held in the replay did not stop the autopilot");
  await page.keyboard.down(SPACE);
  await until(page, () => window.flyover.autopilot === 0, "Space, after the replay, stops the autopilot", 30000);
  await page.keyboard.up(SPACE);
  const keys = await keyScriptWith(page, 0);
  const spaceFrames = keys.split("\n").filter((line) => /\+space/.test(line)).map((line) => Number(line.split(" ")[0]));
  assert.equal(spaceFrames.length, 1, keys);
  assert.ok(spaceFrames[0] > 30, keys);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("a shared flight fast-forwarded and taken over is one flight: its key script and its link fly its trace", async () => {
  const first = await openPage(`?clock=virtual&frames=600&keys=${encodeURIComponent(SCRIPT)}`);
  await until(first, () => window.flyover.ended, "the scripted run ended", 120000);
  const link = await first.evaluate(() => window.flyover.share());
  await first.close();

  const page = await openPage(withSettings(link, "trace=1"));
  await until(page, () => window.flyover.frames >= 3 && window.flyover.replayUntil === 600, "the replay flies");
  assert.equal(await page.$eval("#replay", (e) => e.hidden), false, "the replay's bar is shown");
  await page.click('#replay [data-speed="16"]');
  await until(page, () => window.flyover.replaySpeed === 16, "sixteen times the pace");
  // Right is held from frame 400 on: taken over with it down.
  await until(page, () => window.flyover.frames >= 420, "fast-forwarded past frame 420", 60000);
  assert.match(await page.$eval("#replay-frame", (e) => e.textContent), /^frame \d+ of 600$/);
  await page.click("#take-over");
  await until(page, () => window.flyover.replayUntil === 0, "the controls taken");
  assert.equal(await page.$eval("#replay", (e) => e.hidden), true);
  assert.match(await page.$eval("#status", (e) => e.textContent), /You took the controls: the flight is yours/);
  const taken = await page.evaluate(() => window.flyover.frames);
  assert.ok(taken < 600, `taken over at frame ${taken}`);
  await page.keyboard.down(SPACE);
  await until(page, () => window.flyover.autopilot === 0, "Space, the user's, stops the autopilot", 30000);
  await page.keyboard.up(SPACE);
  await page.keyboard.press("Escape");
  await until(page, () => window.flyover.ended, "Escape ended the flight", 30000);
  const { keyScript, trace } = await page.evaluate(() => ({ keyScript: window.flyover.keyScript, trace: window.flyover.trace() }));
  const lines = keyScript.split("\n").filter((line) => /^\d/.test(line));
  const frameOf = (line) => Number(line.split(" ")[0]);
  assert.ok(lines.some((line) => frameOf(line) > 420 && frameOf(line) < 700 && / -right/.test(line)), `Right, held by the replay, comes up (taken at ${taken}): ${keyScript}`);
  assert.ok(!lines.some((line) => frameOf(line) >= 700), "none of the replay's keys after the take-over");
  assert.ok(lines.some((line) => frameOf(line) > 420 && /\+space/.test(line)), "the user's Space");

  // The page's key script flown natively: the page's trace.
  writeFileSync(path.join(work, "taken.txt"), keyScript);
  const native_ = native(["--keys", path.join(work, "taken.txt"), "--trace", "-"]);
  assert.equal(native_.status, 0, native_.stderr);
  assert.ok(native_.stdout === trace, "the native run of the combined key script flies another course");
  // Its link: the whole flight again.
  const again = await page.evaluate(() => window.flyover.share());
  const frames = await page.evaluate(() => window.flyover.flight.frames);
  await page.close();
  const replay = await openPage(withSettings(again, `clock=virtual&trace=1&frames=${frames}`));
  await until(replay, () => window.flyover.ended, "the taken-over flight's link replayed", 120000);
  assert.ok((await replay.evaluate(() => window.flyover.trace())) === trace, "its link flies another course");
  assert.deepEqual(replay.problems, []);
  await replay.close();
});

test("a damaged share link is named, and the page flies as usual", async (t) => {
  const cases = [
    { what: "not base64url", hash: "#flight=40.@@@" },
    { what: "not deflate", hash: "#flight=40." + Buffer.from("no deflate here").toString("base64url") },
    { what: "no frame count", hash: "#flight=.AAAA" },
    { what: "keys the parser refuses", keys: "7 +nokey\n" },
    // 16 MB of spaces deflate to a small link; unpacking stops at the bound.
    { what: "a key script too long", keys: " ".repeat(16 << 20) },
  ];
  for (const { what, hash, keys } of cases) {
    await t.test(what, async () => {
      let fragment = hash;
      if (keys !== undefined) {
        const packer = await openPage("?trace=1");
        fragment = "#flight=40." + await packer.evaluate((text) => window.flyover.pack(text), keys);
        await packer.close();
      }
      // A page of its own: a fragment alone would reload the open page,
      // and a wait begun before that reload may be lost (Firefox).
      const page = await openPage("?trace=1" + fragment, { help: true });
      await until(page, () => window.flyover.frames >= 3, "the page flies");
      await page.evaluate(() => window.flyover.closeHelp());
      assert.match(await page.$eval("#status", (e) => e.textContent), /shared flight's (link|keys) (is|are) damaged/);
      assert.equal(await page.evaluate(() => window.flyover.replayUntil), 0);
      await page.keyboard.down(SPACE);
      await until(page, () => window.flyover.autopilot === 0, "the keys work at once", 30000);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
});

test("?seed=N flies the generator's terrain, as native flyover over flyover-maps' files", { skip: !options.maps && "no --maps" }, async () => {
  const seed = 4242, frames = 300;
  const dir = mkdtempSync(path.join(work, "seed-"));
  const generated = spawnSync(path.resolve(options.maps), ["generate", "--seed", String(seed),
    path.join(dir, "h.bmp"), path.join(dir, "c.bmp")], { encoding: "utf8" });
  assert.equal(generated.status, 0, generated.stderr);
  const reference = native(["--frames", String(frames), "--trace", "-", "h.bmp", "c.bmp"],
                           { "h.bmp": readFileSync(path.join(dir, "h.bmp")), "c.bmp": readFileSync(path.join(dir, "c.bmp")) });
  assert.equal(reference.status, 0, reference.stderr);
  const page = await openPage(`?seed=${seed}&clock=virtual&frames=${frames}&trace=1`);
  await until(page, () => window.flyover.ended, "the run over the seed ended", 120000);
  const trace = await page.evaluate(() => window.flyover.trace());
  assert.ok(trace === reference.stdout, "the page's trace over the seed differs from the native one");
  assert.match(await downloadedKeyScript(page), new RegExp(`^# terrain: seed ${seed}\\n# flyover key script`));
  // Its link names the seed.
  const link = await page.evaluate(() => window.flyover.share());
  assert.match(link, new RegExp(`\\?seed=${seed}#flight=${frames}\\.`));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("the built-in terrain's key script says so, and New terrain picks a seed", async () => {
  const page = await openPage();
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  assert.match(await downloadedKeyScript(page), /^# terrain: built-in\n/);
  await Promise.all([page.waitForNavigation(), page.click("#new-terrain")]);
  assert.match(new URL(page.url()).search, /^\?seed=\d+$/);
  await until(page, () => window.flyover.frames >= 3, "the new terrain flies", 30000);
  assert.match(await page.evaluate(() => window.flyover.terrain), /^seed \d+$/);
  await page.close();
});

// The frames of a GIF as a decoder shows them, each the whole picture's
// palette indices after its image is drawn (images drawn over the one
// before, their transparent index left out).
function gifFrames(bytes) {
  assert.equal(bytes.toString("latin1", 0, 6), "GIF89a");
  const width = bytes.readUInt16LE(6), height = bytes.readUInt16LE(8);
  let at = 13 + (bytes[10] & 0x80 ? 3 << ((bytes[10] & 7) + 1) : 0);
  const picture = new Uint8Array(width * height);
  const frames = [];
  let transparent = -1;
  const blocks = () => {
    const parts = [];
    for (let size = bytes[at++]; size; size = bytes[at++]) {
      parts.push(bytes.subarray(at, at + size));
      at += size;
    }
    return Buffer.concat(parts);
  };
  for (;;) {
    const kind = bytes[at++];
    if (kind === 0x3b) break;
    if (kind === 0x21) {
      const label = bytes[at++];
      const data = blocks();
      if (label === 0xf9) transparent = data[0] & 1 ? data[3] : -1;
      continue;
    }
    assert.equal(kind, 0x2c, "an image");
    const left = bytes.readUInt16LE(at), top = bytes.readUInt16LE(at + 2);
    const w = bytes.readUInt16LE(at + 4), h = bytes.readUInt16LE(at + 6), flags = bytes[at + 8];
    at += 9 + (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0);
    const minimum = bytes[at++];
    const indices = lzwDecode(blocks(), minimum, w * h);
    for (let i = 0; i < w * h; i++) {
      if (indices[i] !== transparent) picture[(top + Math.floor(i / w)) * width + left + (i % w)] = indices[i];
    }
    frames.push(Buffer.from(picture));
    transparent = -1;
  }
  return { width, height, frames };
}

// The trace's CRC-32 (the standard, reflected 0xEDB88320).
function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function lzwDecode(data, minimum, count) {
  const clear = 1 << minimum, out = new Uint8Array(count);
  let size = minimum + 1, next = clear + 2, previous = null, written = 0, bits = 0, held = 0;
  let table = [];
  const reset = () => {
    table = Array.from({ length: clear }, (_, i) => [i]);
    size = minimum + 1;
    next = clear + 2;
    previous = null;
  };
  reset();
  for (let i = 0; i < data.length && written < count; i++) {
    held |= data[i] << bits;
    bits += 8;
    while (bits >= size && written < count) {
      const code = held & ((1 << size) - 1);
      held >>>= size;
      bits -= size;
      if (code === clear) { reset(); continue; }
      if (code === clear + 1) return out;
      let entry = code < next && table[code] ? table[code] : null;
      if (!entry) entry = [...previous, previous[0]];
      for (const value of entry) if (written < count) out[written++] = value;
      if (previous && next < 4096) table[next++] = [...previous, entry[0]];
      if (next === 1 << size && size < 12) size++;
      previous = entry;
    }
  }
  return out;
}

// Every file the page offers from now on, as { name, bytes (base64) }.
async function catchDownloads(page) {
  await page.evaluate(() => {
    window.downloads = [];
    window.flyover.download = (blob, name) => blob.arrayBuffer().then((buffer) => {
      let binary = "";
      for (const byte of new Uint8Array(buffer)) binary += String.fromCharCode(byte);
      window.downloads.push({ name, bytes: btoa(binary) });
    });
  });
}
async function downloaded(page, name) {
  await until(page, (wanted) => window.downloads.some((d) => d.name === wanted), `${name} offered`, 30000, name);
  const file = await page.evaluate((wanted) => window.downloads.find((d) => d.name === wanted), name);
  return Buffer.from(file.bytes, "base64");
}

test("F10 twice gives a GIF of the frames between, as the trace has them, and a WebM beside it", async (t) => {
  const page = await openPage("?trace=1");
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  await catchDownloads(page);
  await page.keyboard.press("F10");
  await until(page, () => window.flyover.recording, "recording");
  assert.equal(await page.$eval("#record", (e) => e.textContent), "Stop recording");
  const from = await page.evaluate(() => window.flyover.frames);
  await until(page, (start) => window.flyover.frames >= start + 12, "frames recorded", 30000, from);
  await page.keyboard.press("F10");
  const gif = await downloaded(page, "flyover.gif");
  assert.equal(await page.evaluate(() => window.flyover.recording), false);
  await page.keyboard.press("Escape");
  await until(page, () => window.flyover.ended, "the flight ended");
  const trace = await page.evaluate(() => window.flyover.trace());
  const keys = await page.evaluate(() => window.flyover.keyScript);
  assert.doesNotMatch(keys, /0x44/, "F10 went no further than the page");

  const { width, height, frames } = gifFrames(gif);
  assert.deepEqual([width, height], [320, 200]);
  assert.ok(frames.length >= 10, `${frames.length} frames in the clip`);
  // The clip's pictures, one for each change, are the trace's, in a row.
  const traced = trace.trim().split("\n").slice(1).map((line) => line.split(" ").at(-1));
  const changes = traced.filter((crc, i) => i === 0 || crc !== traced[i - 1]);
  const clip = frames.map((picture) => crc32(picture).toString(16).padStart(8, "0"));
  const start = changes.indexOf(clip[0]);
  assert.ok(start >= 0, "the clip's first picture is in the trace");
  assert.deepEqual(clip, changes.slice(start, start + clip.length));

  // The WebM is the browser's: a file with its data, or a reason for none
  // (no MediaRecorder, or one that captured nothing in time on a busy machine).
  await until(page, () => window.flyover.videoMissing || window.downloads.some((d) => d.name === "flyover.webm"),
              "the WebM or the reason there is none", 30000);
  const missing = await page.evaluate(() => window.flyover.videoMissing);
  if (missing) {
    t.diagnostic(`no WebM: ${missing}`);
  } else {
    const webm = await downloaded(page, "flyover.webm");
    assert.equal(webm.readUInt32BE(0), 0x1a45dfa3, "a WebM (EBML) file");
  }
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("Record and the 4:3 picture: the button records, and the picture is the canvas at 4:3", async () => {
  const page = await openPage();
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  await catchDownloads(page);
  await page.click("#record");
  await until(page, () => window.flyover.recording, "recording");
  await page.click("#record");
  assert.equal(gifFrames(await downloaded(page, "flyover.gif")).width, 320);
  // The 4:3 picture of a held frame against the native picture of it at
  // scale 2: the program's one 4:3 rule, not a copy of it here.
  const native43 = native(["--frames", "40", "--screenshot", "40:shot.png", "--picture-scale", "2"]);
  assert.equal(native43.status, 0, native43.stderr);
  const expected = readIndexedPng(readFileSync(path.join(native43.dir, "shot.png")));
  await page.goto(server.url + "?clock=virtual&hold=40");
  await until(page, () => window.flyover.held === 40, "frame 40 held", 30000);
  await page.evaluate(() => window.flyover.closeHelp());
  await catchDownloads(page);
  await page.click("#shot-4x3");
  const shown = readIndexedPng(await downloaded(page, "flyover-4x3.png"));
  assert.deepEqual([shown.width, shown.height], [640, 480]);
  assert.deepEqual(shown.palette, expected.palette);
  assert.ok(Buffer.from(shown.indices).equals(Buffer.from(expected.indices)), "the 4:3 picture differs from native");
  await page.evaluate(() => window.flyover.goOn());
  assert.deepEqual(page.problems, []);
  await page.close();
});
