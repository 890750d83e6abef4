// The running service under long use and crowds of idle peers, loopback only, bounded in count and time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { connect as tcpConnect } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import { setTimeout as sleep } from 'node:timers/promises';
import { ask, close, discover, makeInstallation, startService } from '../host/harness.mjs';

// Freed memory waits in AddressSanitizer's quarantine, which would look like growth here.
const noQuarantine = {
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'quarantine_size_mb=0', 'thread_local_quarantine_size_kb=0']
        .filter(Boolean)
        .join(':'),
};

async function withService(body, env = {}) {
    const inst = makeInstallation();
    const service = startService(inst, env);
    try {
        return await body(inst, service);
    } finally {
        await service.stop();
    }
}

function residentKiB(pid) {
    return Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

function openDescriptors(pid) {
    return readdirSync(`/proc/${pid}/fd`).length;
}

const request = (i) => JSON.stringify({ method: 'PXBase64Encode', params: [`n${i}`] });
const expected = (i) => JSON.stringify({ result: Buffer.from(`n${i}`).toString('base64'), errorcode: 0, errormsg: '' });

// Sends requests from..to-1 keeping `ahead` of them in flight; resolves once every answer arrived in order,
// rejects on the first wrong, missing or out-of-order answer.
function pipeline(ws, from, to, ahead = 64) {
    return new Promise((resolve, reject) => {
        let sent = from;
        let received = from;
        const fail = (error) => {
            clearTimeout(timer);
            ws.off('message', onMessage);
            reject(error);
        };
        // Generous: the whole run normally takes a small part of this.
        const timer = setTimeout(() => fail(new Error(`stalled after ${received} answers`)), 240000);
        const onMessage = (data) => {
            const text = data.toString('utf8');
            if (text !== expected(received)) return fail(new Error(`answer ${received} was ${text}`));
            received += 1;
            if (sent < to) ws.send(request(sent++));
            if (received === to) {
                clearTimeout(timer);
                ws.off('message', onMessage);
                resolve();
            }
        };
        ws.on('message', onMessage);
        ws.on('close', () => fail(new Error(`closed after ${received} answers`)));
        while (sent < to && sent - from < ahead) ws.send(request(sent++));
    });
}

test('100,000 requests on one connection: every answer, in order, and no memory growth after warm-up', async (t) => {
    await withService(async (inst, service) => {
        const { ws } = await discover(inst);
        ws.removeAllListeners('message'); // the harness keeps an inbox; these answers are checked as they come
        await pipeline(ws, 0, 10000);
        const warm = residentKiB(service.child.pid);
        await pipeline(ws, 10000, 100000);
        const grown = residentKiB(service.child.pid) - warm;
        t.diagnostic(`resident memory after 10,000 answers: ${warm} KiB; growth to 100,000: ${grown} KiB`);
        // A leak of 100 bytes per request would be about 8,800 KiB here.
        assert.ok(grown < 3072, `resident memory grew by ${grown} KiB between the 10,000th and 100,000th answer`);
        await close(ws);
    }, noQuarantine);
});

function tcpPeer(port, firstBytes) {
    return new Promise((resolve, reject) => {
        const s = tcpConnect(port, '127.0.0.1', () => {
            if (firstBytes) s.write(firstBytes);
            resolve(s);
        });
        s.on('error', reject);
    });
}

function tlsPeer(port, inst) {
    return new Promise((resolve, reject) => {
        const s = tlsConnect({ host: '127.0.0.1', port, ca: inst.cert }, () => resolve(s));
        s.on('error', reject);
    });
}

async function inBatches(count, make, size = 50) {
    const all = [];
    for (let i = 0; i < count; i += size) {
        all.push(...(await Promise.all(Array.from({ length: Math.min(size, count - i) }, (_, k) => make(i + k)))));
    }
    return all;
}

test('200 stalled TLS handshakes and 200 idle TLS connections do not keep the owner from its answers', async () => {
    await withService(async (inst, service) => {
        const { ws: owner, port } = await discover(inst);
        const pid = service.child.pid;
        const before = openDescriptors(pid);
        // Half send nothing, half the first bytes of a ClientHello record and then nothing more.
        const stalled = await inBatches(200, (i) => tcpPeer(port, i % 2 ? Buffer.from([0x16, 0x03, 0x01, 0x02]) : null));
        const idle = await inBatches(200, () => tlsPeer(port, inst));
        for (let i = 0; i < 50; i++) {
            assert.equal(JSON.parse(await ask(owner, request(i))).result, Buffer.from(`n${i}`).toString('base64'), `answer ${i}`);
        }
        assert.ok(openDescriptors(pid) >= before + 400, 'the service holds the crowd while answering');
        assert.equal(await ask(owner, inst.probe), inst.ack);

        for (const s of [...stalled, ...idle]) s.destroy();
        // Every connection the crowd made is given back.
        const deadline = Date.now() + 10000;
        while (openDescriptors(pid) > before && Date.now() < deadline) await sleep(100);
        assert.ok(openDescriptors(pid) <= before, `${openDescriptors(pid) - before} descriptors left behind`);
        assert.equal(await ask(owner, inst.probe), inst.ack);
        assert.equal(service.child.exitCode, null);
        await close(owner);
    });
});
