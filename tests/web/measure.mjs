// The web build's numbers, and the README's picture of the page:
//   node tests/web/measure.mjs SITE [PICTURE.png [FLYOVER]]      (make web-measure)
// Prints the size of the page's files, the time from navigation to the
// first frame (headless Chromium, terrain included), frames a second on
// the virtual clock for each of the page's modules against the native
// FLYOVER --headless, and the CPU share of a tab flying under the
// autopilot with no input.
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

const page = await browser.newPage();
await page.setViewport({ width: 960, height: 640 });
await page.goto(server.url);
await until(page, () => window.flyover.frames >= 20, "twenty frames");
const seconds = 10;
const metricsBefore = await page.metrics();
const cpuBefore = browserCpuSeconds(browser.process().pid);
const framesBefore = await page.evaluate(() => window.flyover.frames);
await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
const metricsAfter = await page.metrics();
const cpuAfter = browserCpuSeconds(browser.process().pid);
const framesAfter = await page.evaluate(() => window.flyover.frames);
console.log(`flying tab, no input, ${seconds} s: ${((framesAfter - framesBefore) / seconds).toFixed(1)} frames/s; ` +
            `page main thread busy ${((metricsAfter.TaskDuration - metricsBefore.TaskDuration) / seconds * 100).toFixed(1)}%; ` +
            `all browser processes ${((cpuAfter - cpuBefore) / seconds * 100).toFixed(1)}% of one core`);
await page.close();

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
