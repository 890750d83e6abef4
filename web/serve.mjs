// Serves web/ on 127.0.0.1 for the demo page: node web/serve.mjs [port]   (0 takes a free port)
// Prints "demo page: http://127.0.0.1:<port>/demo/" once it listens.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));
const port = Number(process.argv[2] ?? 8040);
const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
};

/**
 * The file a request path names inside web/, or null for anything else.
 * @param {string} url
 * @returns {string|null}
 */
function fileFor(url) {
    let path;
    try {
        path = decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname);
    } catch {
        return null;
    }
    if (path.includes('\0')) return null;
    const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
    if (!file.startsWith(root) || file.split(sep).includes('..')) return null;
    return Object.hasOwn(types, extname(file)) ? file : null;
}

const server = createServer(async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
        response.writeHead(405, { Allow: 'GET, HEAD' }).end();
        return;
    }
    if (request.url === '/') {
        response.writeHead(302, { Location: '/demo/' }).end();
        return;
    }
    const file = fileFor(request.url ?? '/');
    if (!file) {
        response.writeHead(404).end();
        return;
    }
    try {
        const body = await readFile(file);
        response.writeHead(200, { 'Content-Type': types[extname(file)], 'Cache-Control': 'no-store' });
        response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
        response.writeHead(404).end();
    }
});
server.listen(port, '127.0.0.1', () => {
    const { port: bound } = /** @type {import('node:net').AddressInfo} */ (server.address());
    console.log(`demo page: http://127.0.0.1:${bound}/demo/`);
});
