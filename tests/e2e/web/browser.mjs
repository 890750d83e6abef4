// Headless Chromium driven over the DevTools protocol, and the demo page's controls as a user works them.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import WebSocket from 'ws';

const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

// A fresh profile each time; `ignoreCertificateErrors: false` leaves the certificate checks on.
export async function startChromium({ ignoreCertificateErrors = true, env = {} } = {}) {
    const profile = mkdtempSync(join(tmpdir(), 'pelluxzav-chromium-'));
    const args = [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--no-first-run', `--user-data-dir=${profile}`,
        '--remote-debugging-port=0', 'about:blank',
    ];
    if (ignoreCertificateErrors) args.unshift('--ignore-certificate-errors');
    // Its own process group, so that stopping it also ends its helper processes.
    const child = spawn(chromiumPath, args, { stdio: 'ignore', detached: true, env: { ...process.env, ...env } });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    const portFile = join(profile, 'DevToolsActivePort');
    const deadline = Date.now() + 30000;
    while (!existsSync(portFile) || readFileSync(portFile, 'utf8').split('\n').length < 2) {
        if (Date.now() > deadline || child.exitCode !== null) throw new Error('Chromium did not start');
        await sleep(100);
    }
    const devtoolsPort = readFileSync(portFile, 'utf8').split('\n')[0];
    const targets = await (await fetch(`http://127.0.0.1:${devtoolsPort}/json/list`)).json();
    const cdp = new WebSocket(targets.find((t) => t.type === 'page').webSocketDebuggerUrl);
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
        // The value of a page expression; promises are awaited.
        async evaluate(expression) {
            const r = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
            if (r.error || r.result.exceptionDetails) {
                throw new Error(`page: ${JSON.stringify(r.error ?? r.result.exceptionDetails)}`);
            }
            return r.result.result.value;
        },
        async stop() {
            cdp.close();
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

// Opens the demo page and waits until it has connected or given up; answers the status state (the
// client's reason on failure).
export async function openDemo(browser, url) {
    await browser.send('Page.enable');
    await browser.send('Page.navigate', { url });
    return waitForStatus(browser);
}

export async function waitForStatus(browser, ms = 60000) {
    const deadline = Date.now() + ms;
    while (Date.now() < deadline) {
        const state = await browser.evaluate(`document.getElementById('status')?.dataset.state ?? 'loading'`);
        if (!['loading', 'idle', 'connecting'].includes(state)) return state;
        await sleep(100);
    }
    throw new Error('the demo page neither connected nor failed');
}

export async function clickConnect(browser) {
    await browser.evaluate(`document.getElementById('connect').click()`);
    await sleep(50);
    return waitForStatus(browser);
}

// Picks the method, fills its fields and presses Send; answers the newest log entry.
export function sendOnDemo(browser, method, params = []) {
    return browser.evaluate(`(async () => {
        const select = document.getElementById('method');
        select.value = ${JSON.stringify(method)};
        select.dispatchEvent(new Event('change'));
        const inputs = document.querySelectorAll('#params [data-param]');
        if (inputs.length !== ${params.length}) throw new Error('the form has ' + inputs.length + ' fields');
        ${JSON.stringify(params)}.forEach((value, i) => { inputs[i].value = value; });
        if (document.getElementById('send').disabled) throw new Error('the page is not connected');
        const log = document.getElementById('log');
        const before = log.children.length;
        document.getElementById('send').click();
        while (log.children.length === before) await new Promise((r) => setTimeout(r, 50));
        const entry = log.firstElementChild;
        return {
            method: entry.dataset.method,
            errorcode: entry.dataset.errorcode === undefined ? null : Number(entry.dataset.errorcode),
            result: entry.querySelector('.result')?.textContent ?? null,
            reason: entry.dataset.reason ?? null,
        };
    })()`);
}
