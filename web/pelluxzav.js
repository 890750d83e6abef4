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
 * Why a connection could not be made, or why a call failed.
 * - 'no-service': nothing answered on any port: the service is not running, or this browser does not trust
 *   its certificate (a page cannot tell these two apart);
 * - 'permission-denied': the browser's loopback-network permission is denied for this site;
 * - 'refused': the service is there but refused this page (its origin is not allowed);
 * - 'busy': the service is serving another page or tab;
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
 * @property {string} [serviceId]        the service identifier (probe "<id>.sniffer", answer "<id>.ack")
 * @property {string} [host]             the loopback address to reach
 * @property {readonly number[]} [ports] ports to probe, in order
 * @property {number} [probeTimeoutMs]   how long one port may take to acknowledge
 */

/**
 * Finds the service: probes each port in turn and keeps the first connection that acknowledges.
 * Rejects with a {@link PelluxZavError} whose `reason` tells why nothing was found.
 * @param {ConnectOptions} [options]
 * @returns {Promise<PelluxZavClient>}
 */
export async function connect(options = {}) {
    const serviceId = options.serviceId ?? DEFAULT_SERVICE_ID;
    const host = options.host ?? '127.0.0.1';
    const ports = options.ports ?? PORTS;
    const timeout = options.probeTimeoutMs ?? 2000;

    if ((await loopbackPermission()) === 'denied') throw permissionDenied();
    let sawBusy = false;
    /** @type {number[]} */
    const failedPorts = [];
    for (const port of ports) {
        const outcome = await probe(`wss://${host}:${port}/`, serviceId, timeout);
        if (outcome.socket) return new PelluxZavClient(outcome.socket, port);
        if (outcome.busy) sawBusy = true;
        else if (!outcome.opened) failedPorts.push(port);
    }
    if (sawBusy) throw new PelluxZavError('busy', 'The signing service is serving another page.');
    // The browser may have asked the user while we probed.
    if ((await loopbackPermission()) === 'denied') throw permissionDenied();
    for (const port of failedPorts) {
        if (await answersHttps(host, port)) {
            throw new PelluxZavError('refused', 'The signing service refused this page.');
        }
    }
    throw new PelluxZavError(
        'no-service',
        'The signing service was not found: it is not running, or this browser does not trust its certificate.',
    );
}

/** One connection to the service. Calls are sent one at a time and answered in the order they were made. */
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
        /** @private @type {((data: unknown) => void) | null} */
        this.waiting = null;
        /** @private @type {Promise<unknown>} */
        this.queue = Promise.resolve();
        /** @private @type {PelluxZavError|null} */
        this.closedError = null;
        /** @private */
        this.closed = new Promise((resolve) => {
            socket.onclose = () => {
                this.closedError = new PelluxZavError('closed', 'The connection to the signing service ended.');
                this.waiting?.(undefined);
                resolve(undefined);
            };
        });
        socket.onmessage = (event) => this.waiting?.(event.data);
        socket.onerror = () => {};
    }

    /**
     * Calls a web method. Rejects with a {@link PelluxZavError} ('closed' or 'invalid-request') when no answer
     * envelope comes back; a method's own failure resolves with its error code.
     * @param {string} method one of the service's 18 method names
     * @param {(string|null)[]} [params] its parameters; null stands for the empty text
     * @returns {Promise<Answer>}
     */
    call(method, params = []) {
        const request = JSON.stringify({ method, params });
        const answer = this.queue.then(() => this.exchange(request));
        this.queue = answer.catch(() => {});
        return answer;
    }

    /**
     * Ends the connection, so that the service is free for the next page; resolves once it has ended.
     * @returns {Promise<void>}
     */
    async close() {
        this.socket.close();
        await this.closed;
    }

    /**
     * @private
     * @param {string} request
     * @returns {Promise<Answer>}
     */
    async exchange(request) {
        if (this.closedError || this.socket.readyState !== WebSocket.OPEN) {
            throw this.closedError ?? new PelluxZavError('closed', 'The connection to the signing service ended.');
        }
        const data = await new Promise((resolve) => {
            this.waiting = resolve;
            this.socket.send(request);
        });
        this.waiting = null;
        if (this.closedError) throw this.closedError;
        return parseAnswer(data);
    }
}

/**
 * @param {unknown} data
 * @returns {Answer}
 */
function parseAnswer(data) {
    let answer;
    try {
        answer = JSON.parse(String(data));
    } catch {
        throw new PelluxZavError('invalid-request', 'The service answered something that is not JSON.');
    }
    if (typeof answer?.errorcode !== 'number') {
        throw new PelluxZavError('invalid-request', 'The service did not accept the request.');
    }
    return {
        result: typeof answer.result === 'string' ? answer.result : '',
        errorcode: answer.errorcode,
        errormsg: typeof answer.errormsg === 'string' ? answer.errormsg : '',
    };
}

/**
 * What one port did: acknowledged (`socket`), stayed silent once open (`busy`), answered something else
 * (`opened`: not this service), or could not be opened (none of them).
 * @typedef {{socket?: WebSocket, busy?: boolean, opened?: boolean}} ProbeOutcome
 */

/**
 * Opens one port and sends the probe text.
 * @param {string} url
 * @param {string} serviceId
 * @param {number} timeout
 * @returns {Promise<ProbeOutcome>}
 */
function probe(url, serviceId, timeout) {
    return new Promise((resolve) => {
        /** @type {WebSocket} */
        let socket;
        try {
            socket = new WebSocket(url);
        } catch {
            resolve({});
            return;
        }
        let opened = false;
        /** @param {ProbeOutcome} outcome */
        const finish = (outcome) => {
            clearTimeout(timer);
            socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
            if (!outcome.socket) socket.close();
            resolve(outcome);
        };
        // The service answers only the page that connected first; an open connection that stays silent
        // belongs to a service serving someone else.
        const timer = setTimeout(() => finish(opened ? { busy: true } : {}), timeout);
        socket.onopen = () => {
            opened = true;
            socket.send(`${serviceId}.sniffer`);
        };
        socket.onmessage = (event) => finish(event.data === `${serviceId}.ack` ? { socket } : { opened: true });
        socket.onerror = () => finish({});
        socket.onclose = () => finish({});
    });
}

/**
 * Whether the service's HTTPS side answers at all. It does when only the WebSocket was refused (403 for an
 * origin it does not allow); it does not when nothing listens or the certificate is not trusted.
 * @param {string} host
 * @param {number} port
 * @returns {Promise<boolean>}
 */
async function answersHttps(host, port) {
    try {
        await fetch(`https://${host}:${port}/`, { mode: 'no-cors', cache: 'no-store', credentials: 'omit' });
        return true;
    } catch {
        return false;
    }
}

/** @returns {PelluxZavError} */
function permissionDenied() {
    return new PelluxZavError('permission-denied', 'The browser does not allow this site to reach local services.');
}

/**
 * The state of the browser's permission to reach loopback services, or null where the browser has no such
 * permission.
 * @returns {Promise<PermissionState|null>}
 */
async function loopbackPermission() {
    if (!globalThis.navigator?.permissions?.query) return null;
    for (const name of ['loopback-network', 'local-network-access']) {
        try {
            const status = await navigator.permissions.query(/** @type {PermissionDescriptor} */ ({ name }));
            return status.state;
        } catch {
            // this browser does not know that permission: try the next name
        }
    }
    return null;
}
