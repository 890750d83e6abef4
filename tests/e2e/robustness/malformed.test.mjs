// Peers that break the rules: malformed WebSocket frames, TLS garbage, oversized HTTP headers. The service
// stays up and its owner is served.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { connect as tcpConnect } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import { setTimeout as sleep } from 'node:timers/promises';
import { ask, close, discover, makeInstallation, startService } from '../host/harness.mjs';

async function withService(body) {
    const inst = makeInstallation();
    const service = startService(inst);
    try {
        await body(inst, service);
        assert.equal(service.child.exitCode, null, 'the service is still running');
    } finally {
        await service.stop();
    }
}

// One client frame; `mask` false sends it unmasked, `length` overrides the declared payload length.
function frame(opcode, payload = Buffer.alloc(0), { fin = true, rsv = 0, mask = true, length } = {}) {
    const declared = length ?? BigInt(payload.length);
    const head = [(fin ? 0x80 : 0) | (rsv << 4) | opcode];
    const maskBit = mask ? 0x80 : 0;
    let ext;
    if (declared < 126n) head.push(maskBit | Number(declared));
    else if (declared < 65536n) {
        head.push(maskBit | 126);
        ext = Buffer.alloc(2);
        ext.writeUInt16BE(Number(declared));
    } else {
        head.push(maskBit | 127);
        ext = Buffer.alloc(8);
        ext.writeBigUInt64BE(declared);
    }
    const key = mask ? randomBytes(4) : Buffer.alloc(0);
    const body = Buffer.from(payload);
    if (mask) for (let i = 0; i < body.length; i++) body[i] ^= key[i % 4];
    return Buffer.concat([Buffer.from(head), ext ?? Buffer.alloc(0), key, body]);
}

const text = (s, options) => frame(0x1, Buffer.from(s), options);

// A TLS connection upgraded by hand, so that any bytes can follow. Resolves once the 101 arrived.
function rawWebSocket(port, inst) {
    return new Promise((resolve, reject) => {
        const s = tlsConnect({ host: '127.0.0.1', port, ca: inst.cert }, () => {
            s.write(
                'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
                    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
            );
        });
        let received = Buffer.alloc(0);
        let upgraded = false;
        s.ended = new Promise((done) => s.on('close', done));
        s.on('error', () => {});
        s.on('data', (d) => {
            received = Buffer.concat([received, d]);
            if (!upgraded) {
                const end = received.indexOf('\r\n\r\n');
                if (end < 0) return;
                if (!received.subarray(0, end).toString().startsWith('HTTP/1.1 101')) return reject(new Error('no upgrade'));
                upgraded = true;
                received = received.subarray(end + 4);
                s.received = () => received;
                resolve(s);
            }
        });
        s.on('close', () => upgraded || reject(new Error('closed before the upgrade')));
    });
}

// True when `socket` was closed by the other side within `ms`.
async function closedWithin(socket, ms = 5000) {
    return Promise.race([socket.ended.then(() => true), sleep(ms, false)]);
}

test('malformed frames from the owner close only its connection; the next connection owns and is served', async () => {
    const cases = {
        'unmasked frame': text('{"method":"PXGetVersion"}', { mask: false }),
        'reserved opcode 3': frame(0x3, Buffer.from('x')),
        'RSV1 without an extension': text('x', { rsv: 4 }),
        'ping longer than 125 bytes': frame(0x9, Buffer.alloc(126, 1)),
        'fragmented ping': frame(0x9, Buffer.from('p'), { fin: false }),
        'continuation without a start': frame(0x0, Buffer.from('x')),
        'new text frame inside a fragmented message': Buffer.concat([text('{"a":', { fin: false }), text('1}')]),
        'invalid UTF-8 in a text message': frame(0x1, Buffer.from([0x7b, 0xc3, 0x28, 0x7d])),
        'length with the top bit set': text('x', { length: 1n << 63n }),
        'declared length over the message limit': text('x', { length: (64n << 20n) + 1n }),
        'close frame with a one-byte body': frame(0x8, Buffer.from([3])),
        'close code 999': frame(0x8, Buffer.from([0x03, 0xe7])),
    };
    await withService(async (inst) => {
        const { ws, port } = await discover(inst);
        await close(ws);
        for (const [name, bytes] of Object.entries(cases)) {
            let raw;
            // The previous owner's close may still be on its way: retry until this connection owns.
            for (let attempt = 0; attempt < 20 && !raw; attempt++) {
                const candidate = await rawWebSocket(port, inst);
                candidate.write(text(inst.probe));
                await sleep(150);
                if (candidate.received().includes(inst.ack)) raw = candidate;
                else candidate.destroy();
            }
            assert.ok(raw, `${name}: a raw connection became the owner`);
            raw.write(bytes);
            assert.ok(await closedWithin(raw), `${name}: the service closed the connection`);
            raw.destroy();

            const { ws: next } = await discover(inst, { within: 10000 });
            assert.equal(JSON.parse(await ask(next, { method: 'PXGetVersion', params: [] })).errorcode, 0, name);
            await close(next);
        }
    });
});

test('a message cut off by the peer leaves the service serving the next owner', async () => {
    await withService(async (inst) => {
        const { ws, port } = await discover(inst);
        await close(ws);
        await sleep(300);
        const raw = await rawWebSocket(port, inst);
        raw.write(text('{"method":"PXGetVersion","params":[]}').subarray(0, 10));
        await sleep(200);
        raw.destroy();
        const { ws: next } = await discover(inst, { within: 10000 });
        assert.equal(await ask(next, inst.probe), inst.ack);
        await close(next);
    });
});

function tcpPeer(port) {
    return new Promise((resolve, reject) => {
        const s = tcpConnect(port, '127.0.0.1', () => resolve(s));
        s.ended = new Promise((done) => s.on('close', done));
        s.resume(); // a socket that is not read never learns that the other side closed
        s.on('error', () => {});
        s.once('error', reject);
    });
}

test('TLS garbage and huge HTTP headers from other peers: each is closed, the owner keeps its answers', async () => {
    const garbage = {
        'bytes that are no TLS record': async (port) => {
            const s = await tcpPeer(port);
            s.write(Buffer.alloc(65536, 0xab));
            return s;
        },
        'plain HTTP on the TLS port': async (port) => {
            const s = await tcpPeer(port);
            s.write('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
            return s;
        },
        'a handshake record of the greatest length, then garbage': async (port) => {
            const s = await tcpPeer(port);
            s.write(Buffer.concat([Buffer.from([0x16, 0x03, 0x01, 0xff, 0xff]), Buffer.alloc(65535, 0x5a)]));
            return s;
        },
        'garbage records after a finished handshake': async (port, inst) => {
            const tcp = await tcpPeer(port);
            await new Promise((resolve, reject) => {
                const t = tlsConnect({ socket: tcp, ca: inst.cert, host: '127.0.0.1' }, resolve);
                t.on('error', () => {});
                t.once('error', reject);
            });
            tcp.write(Buffer.concat([Buffer.from([0x17, 0x03, 0x03, 0x01, 0x00]), randomBytes(256)]));
            return tcp;
        },
        'an HTTP header of 1 MiB': (port, inst) => hugeHeader(port, inst, 'X-Big: ' + 'a'.repeat(1 << 20) + '\r\n'),
        '10,000 HTTP header lines': (port, inst) => hugeHeader(port, inst, 'X-Line: 1\r\n'.repeat(10000)),
    };
    await withService(async (inst) => {
        const { ws: owner, port } = await discover(inst);
        for (const [name, send] of Object.entries(garbage)) {
            const s = await send(port, inst);
            assert.ok(await closedWithin(s), `${name}: the service closed the connection`);
            s.destroy();
            assert.equal(await ask(owner, inst.probe), inst.ack, name);
            assert.equal(JSON.parse(await ask(owner, { method: 'PXGetVersion', params: [] })).errorcode, 0, name);
        }
        await close(owner);
    });
});

async function hugeHeader(port, inst, headers) {
    const s = await new Promise((resolve, reject) => {
        const t = tlsConnect({ host: '127.0.0.1', port, ca: inst.cert }, () => resolve(t));
        t.on('error', () => {});
        t.once('error', reject);
    });
    s.ended = new Promise((done) => s.on('close', done));
    s.resume();
    s.write(
        'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
            `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n${headers}\r\n`,
    );
    return s;
}
