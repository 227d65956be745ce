// The web page in headless Chromium, next to the native flyover:
//   node browser_test.mjs --site build/web/site --flyover build/debug/host/flyover
// Exits 77 (a skip for ctest), saying why, where there is no Chromium or no
// web build.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";

import { serve, launch, onPath, until } from "./browser.mjs";
import { readIndexedPng, toRgba } from "./png.mjs";

const { values: options } = parseArgs({ options: { site: { type: "string" }, flyover: { type: "string" } } });
const chromium = onPath("chromium") || onPath("chromium-browser");
if (!chromium) {
  console.log("SKIP: no chromium on PATH (scripts/setup installs it)");
  process.exit(77);
}
if (!existsSync(path.join(options.site, "flyover.wasm"))) {
  const why = onPath("emcc") ? "'make web' builds it (make test does, first)" : "no emcc on PATH (scripts/setup installs emscripten)";
  console.log(`SKIP: no web build in ${options.site} to test: ${why}`);
  process.exit(77);
}

const work = mkdtempSync(path.join(tmpdir(), "flyover-web-test-"));
let server, browser, closeBrowser;
before(async () => {
  server = await serve(path.resolve(options.site));
  ({ browser, close: closeBrowser } = await launch(chromium));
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

async function openPage(query = "") {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.setViewport({ width: 800, height: 600 });
  await page.goto(server.url + query);
  page.problems = problems;
  return page;
}

// An 8-bit BMP file with the given header values, every pixel `fill`.
function bmp({ width = 512, height = 512, bits = 8, fill = 7 } = {}) {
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
  for (let i = 0; i < 256; i++) file.writeUInt32LE(i * 0x010101, 54 + i * 4);
  file.fill(fill, 1078);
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
  assert.match(status, /built-in terrain/);
  const pixels = await page.evaluate(() => window.flyover.capture());
  assert.ok(pixels.some((v, i) => i % 4 !== 3 && v !== 0), "the canvas shows a picture");
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The page's two modules: with WebAssembly SIMD (the wide walk, which
// Chromium has) and without (the plain walk, for browsers that have not).
const WALKS = [{ query: "", walk: "WASM SIMD" }, { query: "&walk=plain", walk: "plain" }];

for (const { query, walk } of WALKS) {
  test(`a key script on the virtual clock gives the native trace, byte for byte (${walk} walk)`, async () => {
    const frames = 3000;
    writeFileSync(path.join(work, "keys.txt"), SCRIPT);
    const reference = native(["--keys", path.join(work, "keys.txt"), "--frames", String(frames), "--trace", "-"]);
    assert.equal(reference.status, 0, reference.stderr);
    const page = await openPage(
      `?clock=virtual&trace=1&frames=${frames}&keys=${encodeURIComponent(SCRIPT)}${query}`);
    await until(page, () => window.flyover.ended, "the scripted run ended", 120000);
    assert.equal(await page.evaluate(() => window.flyover.walk), walk);
    const trace = await page.evaluate(() => window.flyover.trace());
    assert.equal(trace.split("\n").length, frames + 2, "a header and a line per frame");
    assert.ok(trace === reference.stdout, "the page's trace differs from the native one");
    await page.close();
  });
}

test("without the packed terrain (a failed fetch) the page generates the same one", async () => {
  const frames = 200;
  const reference = native(["--frames", String(frames), "--trace", "-"]);
  assert.equal(reference.status, 0, reference.stderr);
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (request.url().endsWith("/builtin-terrain.bin")) request.abort();
    else request.continue();
  });
  await page.goto(server.url + `?clock=virtual&trace=1&frames=${frames}`);
  await until(page, () => window.flyover.ended, "the run over the generated terrain ended", 60000);
  assert.ok(await page.evaluate(() => window.flyover.trace()) === reference.stdout,
            "the generated terrain flies another course");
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

// The key script flown so far, once it has `count` bytes (or after 30 s).
async function keyScriptWith(page, count) {
  const deadline = Date.now() + 30000;
  for (;;) {
    await page.evaluate(() => { window.flyover.keyScript = ""; window.flyover.requestKeyScript(); });
    await until(page, () => window.flyover.keyScript !== "", "a key script");
    const text = await page.evaluate(() => window.flyover.keyScript);
    if (scriptBytes(text).length >= count || Date.now() > deadline) return text;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test("keys by position reach the machine as set-1 bytes; the program's keys stay with the page", async () => {
  const keys = [  // KeyboardEvent.code, the make bytes a PC keyboard sends
    ["KeyA", [0x1e]], ["Digit1", [0x02]], ["Backquote", [0x29]], ["F12", [0x58]],
    ["Numpad7", [0x47]], ["NumpadEnter", [0xe0, 0x1c]], ["ControlRight", [0xe0, 0x1d]],
    ["PageUp", [0xe0, 0x49]], ["ArrowDown", [0xe0, 0x50]], ["Space", [0x39]],
  ];
  const page = await openPage();
  await until(page, () => window.flyover.frames >= 3, "frames presented");
  await page.evaluate(() => {
    window.prevented = {};
    window.addEventListener("keydown", (e) => { window.prevented[e.code] = e.defaultPrevented; });
  });
  const expected = [];
  for (const [code, make] of keys) {
    await page.keyboard.press(code);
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
