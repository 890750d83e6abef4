// Shared pieces of the service's end-to-end tests: a fresh installation made by pelluxzav-setup, the real
// pelluxzav process, and discovery the way a page does it.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import WebSocket from 'ws';

export const bin = {
    service: process.env.PELLUXZAV_BIN,
    cli: process.env.PELLUXZAV_CLI,
    setup: process.env.PELLUXZAV_SETUP,
};
export const ports = [31001, 31002, 31003, 31004, 31005, 31006, 31007, 31008, 31009];

const made = [];
process.on('exit', () => made.forEach((dir) => rmSync(dir, { recursive: true, force: true })));

export function makeInstallation({ origins = [], serviceId } = {}) {
    const dir = mkdtempSync(join(tmpdir(), 'pelluxzav-e2e-'));
    made.push(dir);
    const args = ['--dir', dir];
    for (const o of origins) args.push('--origin', o);
    if (serviceId) args.push('--service-id', serviceId);
    execFileSync(bin.setup, args, { stdio: 'ignore' });
    const settingsPath = join(dir, 'settings.json');
    const settings = JSON.parse(readFileSync(settingsPath, 'utf8'));
    return {
        dir,
        settingsPath,
        settings,
        cert: readFileSync(join(dir, 'pelluxzav.pem')),
        probe: `${settings.serviceId}.sniffer`,
        ack: `${settings.serviceId}.ack`,
    };
}

// Starts the real service; `exited` settles with { code, signal } when it ends.
export function startService(installation, env = {}) {
    // Qt warns on standard error without a runtime folder of its own; the tests read that stream.
    const runtimeDir = mkdtempSync(join(tmpdir(), 'pelluxzav-xdg-'));
    made.push(runtimeDir);
    const child = spawn(bin.service, [], {
        env: {
            ...process.env,
            QT_QPA_PLATFORM: 'offscreen',
            XDG_RUNTIME_DIR: runtimeDir,
            PELLUXZAV_SETTINGS: installation.settingsPath,
            ...env,
        },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    const service = { child, stdout: '', stderr: '' };
    child.stdout.on('data', (d) => (service.stdout += d));
    child.stderr.on('data', (d) => (service.stderr += d));
    service.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    service.stop = async () => {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
        await service.exited;
        if (/Sanitizer|runtime error:/.test(service.stderr)) throw new Error(`the service reported:\n${service.stderr}`);
    };
    return service;
}

// Opens a WebSocket; resolves with it once open, or with the error (an 'unexpected-response' carries
// the HTTP status in `status`).
export function open(port, installation, { origin, plain = false } = {}) {
    return new Promise((resolve) => {
        const url = `${plain ? 'ws' : 'wss'}://127.0.0.1:${port}/`;
        const ws = new WebSocket(url, { ca: installation.cert, origin, handshakeTimeout: 1500 });
        ws.inbox = [];
        ws.waiters = [];
        ws.on('message', (data) => {
            const text = data.toString('utf8');
            const waiter = ws.waiters.shift();
            if (waiter) waiter(text);
            else ws.inbox.push(text);
        });
        ws.on('open', () => resolve(ws));
        ws.on('unexpected-response', (req, res) => {
            resolve({ error: 'unexpected-response', status: res.statusCode });
            req.destroy();
        });
        ws.on('error', (error) => resolve({ error }));
    });
}

// The next message on `ws`, or null when none comes within `ms`.
export function next(ws, ms = 5000) {
    if (ws.inbox.length) return Promise.resolve(ws.inbox.shift());
    return new Promise((resolve) => {
        const waiter = (text) => {
            clearTimeout(timer);
            resolve(text);
        };
        const timer = setTimeout(() => {
            ws.waiters.splice(ws.waiters.indexOf(waiter), 1);
            resolve(null);
        }, ms);
        ws.waiters.push(waiter);
    });
}

export async function ask(ws, request) {
    ws.send(typeof request === 'string' ? request : JSON.stringify(request));
    return next(ws);
}

export function closed(ws) {
    return new Promise((resolve) => {
        if (ws.readyState === WebSocket.CLOSED) resolve({ code: ws.closeCode ?? 1006 });
        ws.on('close', (code) => resolve({ code }));
    });
}

export async function close(ws) {
    const done = closed(ws);
    ws.close();
    await done;
}

// Probes each port in turn as a page does, first acknowledgement wins; retries until the service is up.
export async function discover(installation, { origin, plain, within = 20000 } = {}) {
    const deadline = Date.now() + within;
    while (Date.now() < deadline) {
        for (const port of ports) {
            const ws = await open(port, installation, { origin, plain });
            if (ws.error) continue;
            ws.send(installation.probe);
            if ((await next(ws, 1500)) === installation.ack) return { ws, port };
            ws.terminate();
        }
        await sleep(200);
    }
    throw new Error('no service answered the probe');
}

// Nothing accepts a TCP connection on 127.0.0.1:port.
export async function refused(port) {
    const net = await import('node:net');
    return new Promise((resolve) => {
        const s = net.connect(port, '127.0.0.1');
        s.on('connect', () => {
            s.destroy();
            resolve(false);
        });
        s.on('error', () => resolve(true));
    });
}
