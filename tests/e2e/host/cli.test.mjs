// pelluxzav-cli finds the running service as a page does and round-trips requests on one connection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { bin, discover, close, makeInstallation, startService } from './harness.mjs';

function cli(inst, args, input) {
    const r = spawnSync(bin.cli, args, {
        input,
        encoding: 'utf8',
        timeout: 60000,
        env: { ...process.env, PELLUXZAV_SETTINGS: inst.settingsPath },
    });
    return { code: r.status, out: r.stdout, err: r.stderr };
}

test('pelluxzav-cli finds the service and round-trips PXSetProperty and PXGetProperty', async () => {
    const inst = makeInstallation({ origins: ['https://bank.example'] });
    const service = startService(inst);
    try {
        const { ws, port } = await discover(inst); // the service is up; free it for the cli
        await close(ws);
        const lines = '{"method":"PXSetProperty","params":["dnSpliter","#"]}\n{"method":"PXGetProperty","params":["dnSpliter"]}\n';
        const expected = '{"result":"","errorcode":0,"errormsg":""}\n{"result":"#","errorcode":0,"errormsg":""}\n';

        const cases = [
            { name: 'discovery', args: [], code: 0, out: expected },
            { name: 'explicit port', args: ['--port', String(port)], code: 0, out: expected },
            { name: 'allowed origin', args: ['--origin', 'https://bank.example'], code: 0, out: expected },
            { name: 'explicit certificate', args: ['--cafile', join(inst.dir, 'pelluxzav.pem')], code: 0, out: expected },
            { name: 'refused origin', args: ['--origin', 'https://evil.example'], code: 1, out: '' },
            { name: 'port with no service', args: ['--port', String(port + 1)], code: 1, out: '' },
            { name: 'certificate of another installation', args: ['--cafile', join(makeInstallation().dir, 'pelluxzav.pem')], code: 1, out: '' },
        ];
        for (const c of cases) {
            const r = cli(inst, c.args, lines);
            assert.equal(r.code, c.code, `${c.name}: ${r.err}`);
            assert.equal(r.out, c.out, c.name);
            if (c.code !== 0) assert.match(r.err, /^pelluxzav-cli: no service found/, c.name);
        }
    } finally {
        await service.stop();
    }
});
