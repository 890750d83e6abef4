// Client for the PelluxZav signing service, for the bank's pages. No dependencies, no build step:
//   import { connect } from './pelluxzav.js';
//   const service = await connect();
//   const { result, errorcode, errormsg } = await service.call('PXGetVersion');

/** The ports the service may listen on, in the order it takes them. */
export const PORTS = Object.freeze([31001, 31002, 31003, 31004, 31005, 31006, 31007, 31008, 31009]);

/** The service identifier the probe text is formed from. */
export const DEFAULT_SERVICE_ID = 'com.zhlb.pelluxzav';

/**
 * @typedef {object} Answer
 * @property {string} result    the method's result text ("" on failure)
 * @property {number} errorcode 0 for success, a negative code otherwise
 * @property {string} errormsg  the code's message ("" for 0)
 */

/**
 * Why a connection could not be made or was lost.
 * - 'no-service': nothing answered on any port (not installed, not running, or its certificate not trusted
 *   by this browser: a browser does not tell these apart);
 * - 'permission-denied': the browser's loopback-network permission is denied for this site;
 * - 'refused': the service is there but refused this page (its origin is not allowed);
 * - 'busy': the service is serving another page;
 * - 'closed': the connection ended;
 * - 'invalid-request': the service answered {} (an unknown method or a malformed request).
 * @typedef {'no-service'|'permission-denied'|'refused'|'busy'|'closed'|'invalid-request'} FailureReason
 */

export class PelluxZavError extends Error {
    /**
     * @param {FailureReason} reason
     * @param {string} message
     */
    constructor(reason, message) {
        super(message);
        this.name = 'PelluxZavError';
        /** @type {FailureReason} */
        this.reason = reason;
    }
}

/**
 * @typedef {object} ConnectOptions
 * @property {string} [serviceId]       the service identifier (probe "<id>.sniffer", answer "<id>.ack")
 * @property {string} [host]            the loopback address to reach
 * @property {readonly number[]} [ports] ports to probe, in order
 * @property {number} [probeTimeoutMs]  how long one port may take to acknowledge
 */

/**
 * Finds the service: probes each port in turn and keeps the first connection that acknowledges.
 * @param {ConnectOptions} [options]
 * @returns {Promise<PelluxZavClient>}
 */
export async function connect(options = {}) {
    const serviceId = options.serviceId ?? DEFAULT_SERVICE_ID;
    const host = options.host ?? '127.0.0.1';
    const ports = options.ports ?? PORTS;
    const timeout = options.probeTimeoutMs ?? 2000;

    if (await loopbackPermissionDenied()) {
        throw new PelluxZavError('permission-denied', 'The browser does not allow this site to reach local services.');
    }
    let sawBusy = false;
    const failedPorts = [];
    for (const port of ports) {
        const outcome = await probe(`wss://${host}:${port}/`, serviceId, timeout);
        if (outcome.socket) return new PelluxZavClient(outcome.socket, port);
        if (outcome.busy) sawBusy = true;
        else failedPorts.push(port);
    }
    if (sawBusy) throw new PelluxZavError('busy', 'The signing service is serving another page.');
    for (const port of failedPorts) {
        if (await answersHttps(host, port)) {
            throw new PelluxZavError('refused', 'The signing service refused this page.');
        }
    }
    throw new PelluxZavError('no-service', 'The signing service was not found.');
}

/** One connection to the service; requests are answered one at a time, in order. */
export class PelluxZavClient {
    /**
     * @param {WebSocket} socket an acknowledged connection
     * @param {number} port
     */
    constructor(socket, port) {
        /** @readonly */
        this.port = port;
        /** @private */
        this.socket = socket;
        /** @private @type {{resolve: (a: Answer) => void, reject: (e: Error) => void}[]} */
        this.pending = [];
        /** @private @type {PelluxZavError|null} */
        this.closedError = null;
        socket.onmessage = (event) => this.receive(event.data);
        socket.onclose = () => this.fail(new PelluxZavError('closed', 'The connection to the signing service ended.'));
        socket.onerror = () => {};
    }

    /**
     * Calls a web method.
     * @param {string} method one of the service's 18 method names
     * @param {(string|null)[]} [params] its parameters
     * @returns {Promise<Answer>}
     */
    call(method, params = []) {
        if (this.closedError) return Promise.reject(this.closedError);
        return new Promise((resolve, reject) => {
            this.pending.push({ resolve, reject });
            this.socket.send(JSON.stringify({ method, params }));
        });
    }

    /** Ends the connection; the service is free for the next page. */
    close() {
        this.socket.close();
    }

    /** @private @param {unknown} data */
    receive(data) {
        const waiter = this.pending.shift();
        if (!waiter) return;
        let answer;
        try {
            answer = JSON.parse(String(data));
        } catch {
            waiter.reject(new PelluxZavError('invalid-request', 'The service answered something that is not JSON.'));
            return;
        }
        if (typeof answer?.errorcode !== 'number') {
            waiter.reject(new PelluxZavError('invalid-request', 'The service did not accept the request.'));
            return;
        }
        waiter.resolve({ result: String(answer.result ?? ''), errorcode: answer.errorcode, errormsg: String(answer.errormsg ?? '') });
    }

    /** @private @param {PelluxZavError} error */
    fail(error) {
        this.closedError = error;
        for (const waiter of this.pending.splice(0)) waiter.reject(error);
    }
}

/**
 * @param {string} url
 * @param {string} serviceId
 * @param {number} timeout
 * @returns {Promise<{socket?: WebSocket, busy?: boolean}>}
 */
function probe(url, serviceId, timeout) {
    return new Promise((resolve) => {
        let socket;
        try {
            socket = new WebSocket(url);
        } catch {
            resolve({});
            return;
        }
        let opened = false;
        const finish = (/** @type {{socket?: WebSocket, busy?: boolean}} */ outcome) => {
            clearTimeout(timer);
            socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
            if (!outcome.socket) socket.close();
            resolve(outcome);
        };
        // An open connection that never acknowledges belongs to a service that serves another page.
        const timer = setTimeout(() => finish(opened ? { busy: true } : {}), timeout);
        socket.onopen = () => {
            opened = true;
            socket.send(`${serviceId}.sniffer`);
        };
        socket.onmessage = (event) => finish(event.data === `${serviceId}.ack` ? { socket } : {});
        socket.onerror = () => finish({});
        socket.onclose = () => finish({});
    });
}

/** Whether the service's HTTPS side answers at all: it does when it refused only the WebSocket. */
async function answersHttps(host, port) {
    try {
        await fetch(`https://${host}:${port}/`, { mode: 'no-cors', cache: 'no-store' });
        return true;
    } catch {
        return false;
    }
}

async function loopbackPermissionDenied() {
    if (!globalThis.navigator?.permissions?.query) return false;
    for (const name of ['loopback-network', 'local-network-access']) {
        try {
            const status = await navigator.permissions.query(/** @type {PermissionDescriptor} */ ({ name }));
            return status.state === 'denied';
        } catch {
            // this browser does not know that permission: try the next name
        }
    }
    return false;
}
