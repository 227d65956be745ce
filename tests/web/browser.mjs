// Helpers for the page's tests: the built site served on 127.0.0.1 and
// Debian's Chromium or Firefox ESR, headless, driven by puppeteer-core
// (Chromium over its DevTools protocol, Firefox over WebDriver BiDi).
import { createServer } from "node:http";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const TYPES = {
  ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".png": "image/png", ".webmanifest": "application/manifest+json",
};

// Serves `root` on a free port of 127.0.0.1; returns { url, close }.
export async function serve(root) {
  const server = createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(root, name === "/" ? "index.html" : name);
    if (!file.startsWith(root)) { response.writeHead(403).end(); return; }
    try {
      const body = await readFile(file);
      response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// The program `name` on PATH, or null.
export function onPath(name) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(dir, name);
    if (dir && existsSync(candidate)) return candidate;
  }
  return null;
}

// The browsers the tests can drive, where Debian puts them.
export const BROWSERS = {
  chromium: { find: () => onPath("chromium") || onPath("chromium-browser"), package: "chromium" },
  firefox: { find: () => onPath("firefox-esr") || onPath("firefox"), package: "firefox-esr" },
};

async function puppeteerCore() {
  try {
    return (await import("puppeteer-core")).default;
  } catch (error) {
    throw new Error(`puppeteer-core is missing from tests/web/node_modules (scripts/setup installs it): ${error.message}`);
  }
}

// `name` (a key of BROWSERS), headless, on a fresh profile, with everything
// that would reach the network off (this machine has none to reach).
export async function launch(executablePath, name = "chromium") {
  const puppeteer = await puppeteerCore();
  const profile = await mkdtemp(path.join(tmpdir(), `flyover-${name}-`));
  let browser;
  if (name === "firefox") {
    browser = await puppeteer.launch({
      browser: "firefox", protocol: "webDriverBiDi", executablePath, headless: true, protocolTimeout: 120000,
      userDataDir: profile,
      extraPrefsFirefox: {
        "app.update.enabled": false, "browser.safebrowsing.malware.enabled": false,
        "browser.safebrowsing.phishing.enabled": false, "datareporting.policy.dataSubmissionEnabled": false,
        "network.captive-portal-service.enabled": false, "network.connectivity-service.enabled": false,
        // A download goes to the profile, with no dialog.
        "browser.download.folderList": 2, "browser.download.dir": profile,
        "browser.download.useDownloadDir": true,
      },
    });
  } else {
    const args = [
      "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      `--user-data-dir=${profile}`,
    ];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    browser = await puppeteer.launch({ executablePath, headless: true, args, protocolTimeout: 120000 });
  }
  return {
    browser,
    close: async () => {
      await browser.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Waits until `condition` (a function run in the page) is true.
export async function until(page, condition, what, timeoutMs = 60000, arg = undefined) {
  try {
    await page.waitForFunction(condition, { timeout: timeoutMs, polling: 50 }, arg);
  } catch (error) {
    const state = await page.evaluate(() => JSON.stringify(window.flyover || null)).catch(() => "?");
    throw new Error(`${what}: not so after ${timeoutMs} ms (page state ${state})`);
  }
}
