// Helpers for the page's tests: the built site served on 127.0.0.1 and
// Debian's Chromium or Firefox ESR, headless, driven by puppeteer-core
// (Chromium over its DevTools protocol, Firefox over WebDriver BiDi).
import { createServer } from "node:http";
import { createHash } from "node:crypto";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const TYPES = {
  ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".png": "image/png", ".webmanifest": "application/manifest+json",
};

// Serves `root` on a free port of 127.0.0.1; returns { url, close, log,
// setRoot }. `log` has each request's { path, status, bytes } (the body's
// bytes sent); setRoot serves another folder from then on (a new build).
// With `caching`, as many servers do: every answer may be kept for ten
// minutes (Cache-Control: max-age=600), with an ETag that a revalidation
// (If-None-Match) is answered 304 against.
export async function serve(root, { caching = false } = {}) {
  const log = [];
  const server = createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(root, name === "/" ? "index.html" : name);
    const answer = (status, headers = {}, body = undefined) => {
      log.push({ path: name, status, bytes: body ? body.length : 0 });
      response.writeHead(status, headers).end(body);
    };
    if (!file.startsWith(root)) return answer(403);
    let body;
    try {
      body = await readFile(file);
    } catch {
      return answer(404);
    }
    const headers = { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" };
    if (caching) {
      headers["Cache-Control"] = "max-age=600";
      headers.ETag = `"${createHash("sha256").update(body).digest("hex").slice(0, 32)}"`;
      if (request.headers["if-none-match"] === headers.ETag) return answer(304, headers);
    }
    answer(200, headers, body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    log,
    setRoot: (folder) => { root = folder; },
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
