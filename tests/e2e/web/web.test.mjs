// The demo page, served from 127.0.0.1 and run in headless Chromium, finds the service through pelluxzav.js
// and signs with the development token behind a fake USB key; openssl checks the signatures.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bin, close, discover, makeInstallation, ports, refused } from '../host/harness.mjs';
import { clickConnect, openDemo, sendOnDemo, startChromium } from './browser.mjs';

const env = {
    softtoken: process.env.SOFTTOKEN_LIB,
    makeToken: process.env.MAKE_DEMO_TOKEN,
    umockdevRun: process.env.UMOCKDEV_RUN ?? 'umockdev-run',
    web: process.env.PELLUXZAV_WEB,
};

const scratch = mkdtempSync(join(tmpdir(), 'pelluxzav-web-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

const tokenDir = join(scratch, 'token');
execFileSync('bash', [env.makeToken, tokenDir, env.softtoken], { stdio: 'ignore' });

// node web/serve.mjs on a free port; its origin is what the installations allow.
const web = await new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [join(env.web, 'serve.mjs'), '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.on('data', (d) => {
        const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(String(d));
        if (m) resolve({ child, port: Number(m[1]) });
    });
    child.on('exit', () => reject(new Error('serve.mjs ended')));
});
after(() => web.child.kill());
const origin = `http://127.0.0.1:${web.port}`;
const demoUrl = (inst, host = '127.0.0.1') => `http://${host}:${web.port}/demo/?serviceId=${inst.settings.serviceId}`;

// An installation that allows the demo page and finds the development token's module.
function installation() {
    const inst = makeInstallation({ origins: [origin] });
    inst.settings.moduleSearchDirs = [`${join(tokenDir, 'modules')}/`];
    writeFileSync(inst.settingsPath, JSON.stringify(inst.settings));
    chmodSync(inst.settingsPath, 0o600);
    return inst;
}

// The service under umockdev-run, with the token's USB key attached; both in one process group.
async function startService(inst) {
    const child = spawn(env.umockdevRun, ['-d', join(tokenDir, 'usb-key.umockdev'), '--', bin.service], {
        env: {
            ...process.env,
            QT_QPA_PLATFORM: 'offscreen',
            XDG_RUNTIME_DIR: mkdtempSync(join(scratch, 'xdg-')),
            PELLUXZAV_SETTINGS: inst.settingsPath,
            SOFTTOKEN_CONFIG: join(tokenDir, 'softtoken.json'),
            // umockdev preloads its library ahead of the sanitizer runtime
            ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':'),
        },
        stdio: ['ignore', 'pipe', 'pipe'],
        detached: true,
    });
    let stderr = '';
    child.stdout.resume();
    child.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => child.on('exit', resolve));
    const { ws } = await discover(inst); // up and answering; free it for the page
    await close(ws);
    return {
        async stop() {
            try {
                process.kill(-child.pid, 'SIGTERM');
            } catch {
                // already gone
            }
            await exited;
            if (/Sanitizer|runtime error:/.test(stderr)) throw new Error(`the service reported:\n${stderr}`);
        },
    };
}

// Stores a text through the page, signs it detached with the RSA certificate and has openssl verify the
// signature against the content and the demo CA.
async function signAndVerify(browser, text) {
    for (const [name, value] of [['plainText', text], ['signMode', '1']]) {
        assert.deepEqual(await sendOnDemo(browser, 'PXSetProperty', [name, value]),
            { method: 'PXSetProperty', errorcode: 0, result: '', reason: null });
    }
    const signed = await sendOnDemo(browser, 'PXDetachedSign', ['']);
    assert.equal(signed.errorcode, 0, JSON.stringify(signed));
    const dir = mkdtempSync(join(scratch, 'sig-'));
    writeFileSync(join(dir, 'content'), text);
    writeFileSync(join(dir, 'sig.p7'), Buffer.from(signed.result, 'base64'));
    execFileSync('openssl', ['cms', '-verify', '-inform', 'DER', '-binary', '-in', join(dir, 'sig.p7'),
        '-content', join(dir, 'content'), '-CAfile', join(tokenDir, 'certs', 'demo-ca-rsa.pem'),
        '-purpose', 'any', '-out', '/dev/null'], { stdio: 'pipe' });

    const signer = await sendOnDemo(browser, 'PXGetSignerCertInfo', ['1']);
    assert.equal(signer.errorcode, 0);
    assert.match(signer.result, /演示用户 RSA/);
}

async function allPortsFree() {
    for (const port of ports) assert.ok(await refused(port), `something listens on ${port}`);
}

test('with no service running the client reports no-service', async () => {
    await allPortsFree();
    const browser = await startChromium();
    try {
        assert.equal(await openDemo(browser, `http://127.0.0.1:${web.port}/demo/`), 'no-service');
    } finally {
        await browser.stop();
    }
});

test('the demo page signs with the development token (certificate errors ignored); busy while another client owns the service', async () => {
    const inst = installation();
    const service = await startService(inst);
    const browser = await startChromium();
    try {
        const { ws } = await discover(inst);
        assert.equal(await openDemo(browser, demoUrl(inst)), 'busy');
        await close(ws);
        assert.equal(await clickConnect(browser), 'connected');
        await signAndVerify(browser, '支付确认 order=42\n金额 100.00');
    } finally {
        await browser.stop();
        await service.stop();
    }
});

test('trusted through pelluxzav-setup --trust: no certificate override; another origin is refused', async () => {
    const inst = installation();
    const home = mkdtempSync(join(scratch, 'home-'));
    execFileSync(bin.setup, ['--dir', inst.dir, '--trust'], { env: { ...process.env, HOME: home }, stdio: 'ignore' });
    const service = await startService(inst);
    const browser = await startChromium({ ignoreCertificateErrors: false, env: { HOME: home } });
    try {
        assert.equal(await openDemo(browser, demoUrl(inst)), 'connected');
        await signAndVerify(browser, 'transfer 1.00 to 6222 0000 1111');
        // Same page and service, but localhost is not an allowed origin.
        assert.equal(await openDemo(browser, demoUrl(inst, 'localhost')), 'refused');
    } finally {
        await browser.stop();
        await service.stop();
    }
});

test('pelluxzav-setup --untrust takes the trust back: the page no longer finds the service', async () => {
    const inst = installation();
    const home = mkdtempSync(join(scratch, 'home-'));
    const setup = (...args) => execFileSync(bin.setup, ['--dir', inst.dir, ...args], { env: { ...process.env, HOME: home } });
    setup('--trust');
    setup('--trust'); // repeating it changes nothing
    const listed = () => execFileSync('certutil', ['-L', '-d', `sql:${join(home, '.pki', 'nssdb')}`], { encoding: 'utf8' });
    assert.equal(listed().match(/PelluxZav local service/g)?.length, 1);
    setup('--untrust');
    assert.doesNotMatch(listed(), /PelluxZav local service/);

    const service = await startService(inst);
    const browser = await startChromium({ ignoreCertificateErrors: false, env: { HOME: home } });
    try {
        assert.equal(await openDemo(browser, demoUrl(inst)), 'no-service');
    } finally {
        await browser.stop();
        await service.stop();
    }
});
