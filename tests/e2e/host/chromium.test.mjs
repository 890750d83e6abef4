// Headless Chromium loads a page from 127.0.0.1 that finds the service and talks to it, driven over the
// DevTools protocol.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import WebSocket from 'ws';
import { discover, close, makeInstallation, startService } from './harness.mjs';

const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
const page = readFileSync(new URL('./page.html', import.meta.url));

async function startChromium() {
    const profile = mkdtempSync(join(tmpdir(), 'pelluxzav-chromium-'));
    const child = spawn(
        chromiumPath,
        [
            '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
            '--disable-component-update', '--no-first-run', '--ignore-certificate-errors',
            `--user-data-dir=${profile}`, '--remote-debugging-port=0', 'about:blank',
        ],
        // Its own process group, so that stopping it also ends its helper processes.
        { stdio: 'ignore', detached: true },
    );
    const portFile = join(profile, 'DevToolsActivePort');
    const deadline = Date.now() + 30000;
    while (!existsSync(portFile) || readFileSync(portFile, 'utf8').split('\n').length < 2) {
        if (Date.now() > deadline) throw new Error('Chromium did not start');
        await sleep(100);
    }
    const devtoolsPort = readFileSync(portFile, 'utf8').split('\n')[0];
    const targets = await (await fetch(`http://127.0.0.1:${devtoolsPort}/json/list`)).json();
    const target = targets.find((t) => t.type === 'page');
    const cdp = new WebSocket(target.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => cdp.on('open', resolve).on('error', reject));
    let lastId = 0;
    const pending = new Map();
    cdp.on('message', (data) => {
        const msg = JSON.parse(data);
        if (msg.id && pending.has(msg.id)) {
            pending.get(msg.id)(msg);
            pending.delete(msg.id);
        }
    });
    const send = (method, params = {}) =>
        new Promise((resolve) => {
            const id = ++lastId;
            pending.set(id, resolve);
            cdp.send(JSON.stringify({ id, method, params }));
        });
    return {
        send,
        async stop() {
            cdp.close();
            const exited = new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on('exit', resolve)));
            try {
                process.kill(-child.pid, 'SIGTERM');
            } catch {
                // already gone
            }
            await exited;
            rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
        },
    };
}

// Loads the page from `host` and waits for what it found.
async function pageOutcome(browser, url) {
    await browser.send('Page.enable');
    await browser.send('Page.navigate', { url });
    const deadline = Date.now() + 60000;
    while (Date.now() < deadline) {
        const r = await browser.send('Runtime.evaluate', {
            expression: 'window.outcome',
            awaitPromise: true,
            returnByValue: true,
        });
        if (r.result?.result?.type === 'object') return r.result.result.value;
        await sleep(200);
    }
    throw new Error('the page did not finish');
}

test('a page served from 127.0.0.1 finds the service and round-trips a property; another origin is refused', async () => {
    const server = createServer((req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(page);
    }).listen(0, '127.0.0.1');
    await new Promise((resolve) => server.on('listening', resolve));
    const pagePort = server.address().port;
    const inst = makeInstallation({ origins: [`http://127.0.0.1:${pagePort}`] });
    const service = startService(inst);
    let browser;
    try {
        browser = await startChromium();
        const { ws } = await discover(inst); // the service is up; free it for the page
        await close(ws);

        const found = await pageOutcome(browser, `http://127.0.0.1:${pagePort}/page.html?serviceId=${inst.settings.serviceId}`);
        assert.deepEqual(found, {
            port: 31001,
            set: { result: '', errorcode: 0, errormsg: '' },
            get: { result: '#', errorcode: 0, errormsg: '' },
        });

        // Same page, other origin: localhost is not in the allowed list.
        await sleep(300);
        const refused = await pageOutcome(browser, `http://localhost:${pagePort}/page.html?serviceId=${inst.settings.serviceId}`);
        assert.deepEqual(refused, { error: 'no service' });
    } finally {
        server.close();
        try {
            await browser?.stop();
        } finally {
            await service.stop();
        }
    }
});
