export declare const FRAMES: [string, string, string, string, string][];
export declare function bedrockFrames(): [string, string][];
