// Headless Chromium loads a page from 127.0.0.1 that finds the service and talks to it, driven over the
// DevTools protocol.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { startChromium } from '../web/browser.mjs';
import { discover, close, makeInstallation, startService } from './harness.mjs';

const page = readFileSync(new URL('./page.html', import.meta.url));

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
