// The browser mode's command requests, made off the page's thread: reading
// a reply of several MB is work of its own in the browser, which here does
// not hold the page.  The reply's bytes are handed back without a copy.
interface Request {
  id: number;
  path: string;
  body: string;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Request>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = async (e) => {
  const { id, path, body } = e.data;
  try {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body,
      credentials: "same-origin",
    });
    const bytes = await response.arrayBuffer();
    scope.postMessage({ id, status: response.status, bytes }, [bytes]);
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
