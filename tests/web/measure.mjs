// The web build's numbers, and the README's picture of the page:
//   node tests/web/measure.mjs SITE [PICTURE.png [FLYOVER]]      (make web-measure)
// Prints the size of the page's files, the time from navigation to the
// first frame (headless Chromium, terrain included), frames a second on
// the virtual clock for each of the page's modules against the native
// FLYOVER --headless, and for a tab flying under the autopilot with no
// input, in the exact and the smooth view (a window, 1920 x 1080, a phone
// upright and on its side), the frames and smooth pictures a second and
// the CPU share of the page's main thread and of all the browser's
// processes.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { serve, launch, onPath, until } from "./browser.mjs";

const [site, picture, flyover] = process.argv.slice(2);
const chromium = onPath("chromium") || onPath("chromium-browser");
if (!site || !chromium) {
  console.error("usage: measure.mjs SITE [PICTURE.png [FLYOVER]] (with chromium on PATH)");
  process.exit(2);
}

let total = 0;
const sizes = {};
for (const name of readdirSync(site, { recursive: true }).sort()) {
  const file = path.join(site, name);
  if (!statSync(file).isFile()) continue;
  const size = statSync(file).size;
  sizes[name] = size;
  total += size;
  console.log(`${name.padEnd(20)} ${String(size).padStart(8)} bytes`);
}
console.log(`${"all".padEnd(20)} ${String(total).padStart(8)} bytes`);
// A browser with SIMD loads the one module, not the plain one.
const loaded = total - (sizes["flyover.js"] || 0) - (sizes["flyover.wasm"] || 0);
console.log(`${"loaded with SIMD".padEnd(20)} ${String(loaded).padStart(8)} bytes`);

const server = await serve(path.resolve(site));
const { browser, close } = await launch(chromium);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const firsts = [], starts = [];
for (let i = 0; i < 5; i++) {
  const page = await browser.newPage();
  await page.goto(server.url);
  await until(page, () => window.flyover.firstFrameMs !== null, "a first frame");
  const { firstFrameMs, runtimeMs } = await page.evaluate(() => window.flyover);
  firsts.push(firstFrameMs);
  starts.push(runtimeMs);
  await page.close();
}
console.log(`first frame: ${median(firsts).toFixed(0)} ms after navigation (median of 5: ` +
            `${firsts.map((v) => v.toFixed(0)).join(" ")}); the program starts at ${median(starts).toFixed(0)} ms`);

// Frames a second on the virtual clock: the page from its first frame to
// the end of the run, each module; the native program from the difference
// of two runs' wall times, which takes its start out.
const virtualFrames = 10000;
const pageRate = async (query) => {
  const page = await browser.newPage();
  await page.goto(server.url + `?clock=virtual&frames=${virtualFrames}${query}`);
  await until(page, () => window.flyover.ended, "the virtual run ended", 300000);
  const { firstFrameMs, endedMs, walk } = await page.evaluate(() => window.flyover);
  await page.close();
  return { rate: (virtualFrames - 1) / ((endedMs - firstFrameMs) / 1000), walk };
};
const nativeSeconds = (frames) => {
  const dir = mkdtempSync(path.join(tmpdir(), "flyover-measure-"));
  const start = process.hrtime.bigint();
  const ran = spawnSync(path.resolve(flyover), ["--headless", "--frames", String(frames)], { cwd: dir });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  rmSync(dir, { recursive: true, force: true });
  if (ran.status !== 0) throw new Error(`${flyover} --headless failed: ${ran.stderr}`);
  return seconds;
};
const rates = { simd: [], plain: [], native: [] };
const walks = {};
for (let round = 0; round < 3; round++) {  // interleaved: the machine's load changes
  for (const [name, query] of [["simd", ""], ["plain", "&walk=plain"]]) {
    const { rate, walk } = await pageRate(query);
    rates[name].push(rate);
    walks[name] = walk;
  }
  if (flyover) rates.native.push((virtualFrames - 1) / (nativeSeconds(virtualFrames) - nativeSeconds(1)));
}
const nativeRate = flyover ? median(rates.native) : null;
for (const name of ["simd", "plain"]) {
  const rate = median(rates[name]);
  console.log(`virtual clock, ${walks[name]} walk: ${rate.toFixed(0)} frames/s (median of 3)` +
              (nativeRate ? `, ${(rate / nativeRate * 100).toFixed(0)}% of native` : ""));
}
if (nativeRate) console.log(`virtual clock, native ${flyover}: ${nativeRate.toFixed(0)} frames/s (median of 3)`);

// CPU time of every process of the browser, from /proc (Linux).
function browserCpuSeconds(rootPid) {
  const ticks = 100;  // USER_HZ
  const children = new Map();
  const times = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const ppid = Number(fields[1]);
      times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  let sum = 0;
  const visit = (pid) => { sum += times.get(pid) || 0; (children.get(pid) || []).forEach(visit); };
  visit(rootPid);
  return sum;
}

// A tab flying under the autopilot with no input for `seconds`: frames and
// smooth-view pictures a second, the page's main thread busy (its tasks'
// time) and the CPU time of every process of the browser (the GPU and
// compositor processes draw the canvas), each as a share of one core.
// `canvas`: the smooth view's size wanted in CSS pixels; the viewport is
// grown by what the bar and the help take, so the canvas has it.
async function flyingTab({ query = "", viewport = { width: 960, height: 640 }, canvas = null, seconds = 10 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(server.url + query);
  await until(page, () => window.flyover.frames >= 20, "twenty frames");
  if (canvas) {
    await page.evaluate(() => window.flyover.closeHelp());
    const stage = await page.$eval("#stage", (e) => ({ width: e.clientWidth, height: e.clientHeight }));
    await page.setViewport({ ...viewport, width: viewport.width + canvas.width - stage.width,
                             height: viewport.height + canvas.height - stage.height });
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  const sample = () => page.evaluate(() => ({ frames: window.flyover.frames, pictures: window.flyover.viewPictures }));
  const metricsBefore = await page.metrics();
  const cpuBefore = browserCpuSeconds(browser.process().pid);
  const before = await sample();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const metricsAfter = await page.metrics();
  const cpuAfter = browserCpuSeconds(browser.process().pid);
  const after = await sample();
  const size = await page.$eval("#picture", (e) => `${e.width}x${e.height}`);
  await page.close();
  return {
    frames: (after.frames - before.frames) / seconds,
    pictures: (after.pictures - before.pictures) / seconds,
    size,
    mainThread: ((metricsAfter.TaskDuration - metricsBefore.TaskDuration) / seconds) * 100,
    all: ((cpuAfter - cpuBefore) / seconds) * 100,
  };
}
const said = (what, tab) =>
  console.log(`${what}: ${tab.frames.toFixed(1)} frames/s` +
              (tab.pictures ? `, ${tab.pictures.toFixed(1)} smooth pictures/s at ${tab.size}` : "") +
              `; page main thread busy ${tab.mainThread.toFixed(1)}%, all browser processes ${tab.all.toFixed(1)}% of one core`);

said("flying tab, exact view, no input, 10 s", await flyingTab({}));
said("flying tab, smooth view (960x640 window), no input, 10 s", await flyingTab({ query: "?view=smooth" }));
for (const [walk, query] of [["WASM SIMD", ""], ["plain", "&walk=plain"]]) {
  said(`flying tab, smooth view at 1920x1080, ${walk} module, 10 s`,
       await flyingTab({ query: "?view=smooth" + query, viewport: { width: 1920, height: 1080 },
                         canvas: { width: 1920, height: 1080 } }));
}
for (const [name, width, height] of [["upright", 390, 844], ["on its side", 844, 390]]) {
  said(`flying tab, smooth view, a phone ${name} (${width}x${height} at 3 device pixels a CSS pixel), 10 s`,
       await flyingTab({ query: "?view=smooth",
                         viewport: { width, height, deviceScaleFactor: 3, isMobile: true, hasTouch: true } }));
}

if (picture) {
  // Frame 200 of the autopilot's flight, held, as in docs/flyover.png.
  const shot = await browser.newPage();
  await shot.setViewport({ width: 960, height: 640 });
  await shot.goto(server.url + "?clock=virtual&hold=200&frames=201");
  await until(shot, () => window.flyover.held === 200, "frame 200 held");
  await shot.evaluate(() => window.flyover.closeHelp());
  await shot.screenshot({ path: picture });
  console.log(`wrote ${picture}`);
  await shot.close();
}

await close();
await server.close();
