// Talking to a running `mirelda --serve` from the test itself, as the page
// would: the printed address is traded for the session cookie, then commands
// are posted with the server's own Origin.
import { request } from "node:http";

export interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

// One request with exactly the headers given (Host included).
export function rawRequest(url: URL, method: string, headers: Record<string, string>, body = ""): Promise<Answer> {
  return new Promise((resolve, reject) => {
    const req = request(url, { method, headers }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (c: string) => (text += c));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body: text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

export interface Session {
  cookie: string;
  // The command's envelope as the server answered it.
  call(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

export async function openSession(address: string): Promise<Session> {
  const url = new URL(address);
  const answer = await rawRequest(url, "GET", {});
  const setCookie = answer.headers["set-cookie"] ?? [];
  const cookie = (Array.isArray(setCookie) ? setCookie : [setCookie]).map((c) => c.split(";")[0]).join("; ");
  if (cookie === "") throw new Error(`no session cookie for ${address} (status ${answer.status})`);
  return {
    cookie,
    async call(name, args = {}) {
      const ipc = new URL(`/__mirelda/ipc/${encodeURIComponent(name)}`, url);
      const headers = { "Content-Type": "application/json", Cookie: cookie, Origin: url.origin };
      const reply = await rawRequest(ipc, "POST", headers, JSON.stringify(args));
      return JSON.parse(reply.body);
    },
  };
}
