import { call } from '../bridge';

/** A PNG of the primary screen as a data URL. The page itself never asks for one. */
export const captureScreenshot = () => call<string>('CaptureScreenshot');
