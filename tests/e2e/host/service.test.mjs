// The real pelluxzav process, set up by pelluxzav-setup, talked to by real WebSocket and HTTPS clients.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer } from 'node:net';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ask, close, closed, discover, makeInstallation, next, open, ports, refused, startService } from './harness.mjs';

const origin = 'https://bank.example';

async function withService(installation, body, env) {
    const service = startService(installation, env);
    try {
        return await body(service);
    } finally {
        await service.stop();
    }
}

test('takes the first free port and round-trips requests, text or binary, one answer each in order', async () => {
    const other = createServer().listen(31001, '127.0.0.1');
    await new Promise((resolve) => other.on('listening', resolve));
    try {
        const inst = makeInstallation();
        await withService(inst, async () => {
            const { ws, port } = await discover(inst);
            assert.equal(port, 31002);
            assert.deepEqual(JSON.parse(await ask(ws, { method: 'PXSetProperty', params: ['dnSpliter', '#'] })), {
                result: '',
                errorcode: 0,
                errormsg: '',
            });
            assert.equal(JSON.parse(await ask(ws, { method: 'PXGetProperty', params: ['dnSpliter'] })).result, '#');

            ws.send(Buffer.from('{"method":"PXGetProperty","params":["dnSpliter"]}'), { binary: true });
            assert.equal(JSON.parse(await next(ws)).result, '#');

            const requests = ['a', 'b', 'c', 'd', 'e'].map((s) => ({ method: 'PXSetProperty', params: ['dnSpliter', s] }));
            for (const r of requests) {
                ws.send(JSON.stringify(r));
                ws.send(JSON.stringify({ method: 'PXGetProperty', params: ['dnSpliter'] }));
            }
            for (const r of requests) {
                assert.equal(JSON.parse(await next(ws)).errorcode, 0);
                assert.equal(JSON.parse(await next(ws)).result, r.params[1]);
            }
            assert.equal(await ask(ws, '42'), '{}');
            await close(ws);
        });
    } finally {
        other.close();
    }
});

test('the probe is a prefix test both ways and never reaches the engine', async () => {
    const inst = makeInstallation();
    await withService(inst, async () => {
        const { ws } = await discover(inst);
        for (const message of ['', 'c', inst.probe, inst.probe + '{"method":"PXGetVersion"}']) {
            assert.equal(await ask(ws, message), inst.ack, JSON.stringify(message));
        }
        assert.notEqual(await ask(ws, '{"method":"PXGetVersion"}'), inst.ack);
        await close(ws);
    });
});

test('only the first accepted connection is answered, and ownership is granted only at accept', async () => {
    const inst = makeInstallation();
    await withService(inst, async () => {
        const { ws: owner, port } = await discover(inst);
        const second = await open(port, inst);
        second.send(inst.probe);
        assert.equal(await next(second, 1000), null, 'a second connection gets no answer');
        assert.equal(await ask(owner, inst.probe), inst.ack);

        await close(owner);
        await sleep(300);
        second.send(inst.probe);
        second.send('{"method":"PXGetVersion"}');
        assert.equal(await next(second, 1000), null, 'still unanswered after the owner left');

        const third = await open(port, inst);
        assert.equal(await ask(third, inst.probe), inst.ack);
        await close(third);
        await close(second);
    });
});

test('plain HTTPS requests on any path get 403 Forbidden and the connection closes', async () => {
    const inst = makeInstallation();
    await withService(inst, async () => {
        const { ws, port } = await discover(inst);
        await close(ws);
        for (const path of ['/', '/index.html', '/../../etc/passwd']) {
            const res = await new Promise((resolve, reject) => {
                const req = request({ host: '127.0.0.1', port, path, ca: inst.cert, agent: false }, (r) => {
                    let body = '';
                    r.on('data', (d) => (body += d));
                    r.on('end', () => resolve({ status: r.statusCode, message: r.statusMessage, headers: r.headers, body }));
                });
                req.on('error', reject);
                req.end();
            });
            assert.equal(res.status, 403, path);
            assert.equal(res.message, 'Forbidden');
            assert.equal(res.headers.connection, 'close');
            assert.equal(res.body, 'Forbidden');
        }
    });
});

test('upgrades from origins that are not allowed are refused; no Origin or an allowed one is served', async () => {
    const inst = makeInstallation({ origins: [origin] });
    await withService(inst, async () => {
        const { ws, port } = await discover(inst);
        await close(ws);
        for (const refusedOrigin of ['https://evil.example', 'null', 'https://bank.example:444']) {
            const r = await open(port, inst, { origin: refusedOrigin });
            assert.equal(r.status, 403, refusedOrigin);
        }
        await sleep(300);
        const allowed = await open(port, inst, { origin });
        assert.equal(await ask(allowed, inst.probe), inst.ack);
        await close(allowed);
    });
});

test('a message over 64 MiB closes only that connection', async () => {
    const inst = makeInstallation();
    await withService(inst, async () => {
        const { ws, port } = await discover(inst);
        const done = closed(ws);
        ws.send(Buffer.alloc(64 * 1024 * 1024 + 1, 0x41));
        // 1009 when the close frame arrives before the reset of the unread rest of the message.
        assert.ok([1006, 1009].includes((await done).code));
        await sleep(300);
        const again = await open(port, inst);
        assert.equal(await ask(again, inst.probe), inst.ack);
        await close(again);
    });
});

test('a key file that does not match its digest ends the service with status 0, silently, before listening', async () => {
    const spoilers = {
        'digest of another file': (inst) => {
            const s = { ...inst.settings, keySha256: createHash('sha256').update('other').digest('hex') };
            writeFileSync(inst.settingsPath, JSON.stringify(s));
        },
        'one byte changed': (inst) => {
            const keyPath = join(inst.dir, 'pelluxzavkey.pem');
            const key = readFileSync(keyPath);
            key[40] ^= 1;
            writeFileSync(keyPath, key);
        },
        'key file missing': (inst) => rmSync(join(inst.dir, 'pelluxzavkey.pem')),
    };
    for (const [name, spoil] of Object.entries(spoilers)) {
        const inst = makeInstallation();
        spoil(inst);
        const service = startService(inst);
        const ended = await Promise.race([service.exited, sleep(20000, null, { ref: false })]);
        await service.stop();
        assert.deepEqual(ended, { code: 0, signal: null }, name);
        assert.equal(service.stdout + service.stderr, '', name);
        assert.ok(await refused(ports[0]), name);
    }
});

test('a wrong pass phrase leaves the process running without a listener and says so', async () => {
    const inst = makeInstallation();
    writeFileSync(inst.settingsPath, JSON.stringify({ ...inst.settings, keyPassphrase: 'wrong' }));
    await withService(inst, async (service) => {
        const deadline = Date.now() + 20000;
        while (!service.stdout.includes('PEM_read_bio_PrivateKey err') && Date.now() < deadline) await sleep(100);
        assert.equal(service.stdout, 'PEM_read_bio_PrivateKey err');
        await sleep(500);
        assert.equal(service.child.exitCode, null, 'the process keeps running');
        for (const port of ports) assert.ok(await refused(port), `nothing listens on ${port}`);
    });
});

test('missing or malformed settings are one line on standard error and a non-zero exit', async () => {
    const inst = makeInstallation();
    const cases = {
        missing: join(inst.dir, 'absent.json'),
        'not JSON': (writeFileSync(join(inst.dir, 'bad.json'), '{"serviceId":'), join(inst.dir, 'bad.json')),
        'no pass phrase': (writeFileSync(join(inst.dir, 'nopass.json'), JSON.stringify({ ...inst.settings, keyPassphrase: undefined })),
        join(inst.dir, 'nopass.json')),
    };
    for (const [name, path] of Object.entries(cases)) {
        const service = startService(inst, { PELLUXZAV_SETTINGS: path });
        const { code } = await service.exited;
        assert.notEqual(code, 0, name);
        assert.match(service.stderr, /^pelluxzav: [^\n]+\n$/, name);
        assert.ok(!service.stderr.includes(inst.settings.keyPassphrase), name);
    }
});

test('without a certificate file the service speaks plain WebSocket', async () => {
    const inst = makeInstallation();
    rmSync(join(inst.dir, 'pelluxzav.pem'));
    await withService(inst, async () => {
        const { ws } = await discover(inst, { plain: true });
        assert.equal(JSON.parse(await ask(ws, { method: 'PXGetProperty', params: ['dnSpliter'] })).result, '|');
        await close(ws);
    });
});
