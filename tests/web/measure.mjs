// The web build's numbers, and the README's picture of the page:
//   node tests/web/measure.mjs SITE [PICTURE.png]      (make web-measure)
// Prints the size of the page's files, the time from navigation to the
// first frame (headless Chromium, terrain included), and the CPU share of a
// tab flying under the autopilot with no input.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";

import { serve, launch, onPath, until } from "./browser.mjs";

const [site, picture] = process.argv.slice(2);
const chromium = onPath("chromium") || onPath("chromium-browser");
if (!site || !chromium) {
  console.error("usage: measure.mjs SITE [PICTURE.png] (with chromium on PATH)");
  process.exit(2);
}

let total = 0;
for (const name of readdirSync(site, { recursive: true }).sort()) {
  const file = path.join(site, name);
  if (!statSync(file).isFile()) continue;
  const size = statSync(file).size;
  total += size;
  console.log(`${name.padEnd(20)} ${String(size).padStart(8)} bytes`);
}
console.log(`${"all".padEnd(20)} ${String(total).padStart(8)} bytes`);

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
  await shot.evaluate(() => closeHelp());
  await shot.screenshot({ path: picture });
  console.log(`wrote ${picture}`);
  await shot.close();
}

await close();
await server.close();
