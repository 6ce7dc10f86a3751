package net.fabricmc.loader.impl.launch.knot;

// Stands in for the Fabric loader's client entry point: it runs the game's main class.
public class KnotClient {
  public static void main(String[] args) throws Exception {
    net.minecraft.client.main.Main.main(args);
  }
}
